// Partitions and key headers over the real engine stand-in: the selector over catalogue disk
// images, opening a drive partition, partition images and key backups.

#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"

#include "credentials/PasswordDlg.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/drives/DriveFileKinds.h"
#include "mainwindow/partitions/PartitionImagePages.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QStackedWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QTreeWidget>

#include "contracts/MachineDisks.h"

#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vmqtest;

namespace {

// One megabyte in bytes, which is 2048 sectors of 512 bytes. Partition starts and sizes in the
// sfdisk scripts below are written in sectors on that basis.
constexpr int64_t MB = 1 << 20;

// Runs a shell command, collects its standard output in 256-byte reads, and strips trailing
// newlines and spaces. If popen fails the result is empty, which mountPartition treats as failure
// of losetup.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The string starts filled with zero bytes, so a short or failed read leaves zeros in the part
// that was not read.
std::string bytes(const std::string& file, int64_t offset, int64_t length)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    std::string s(size_t(length), '\0');
    in.read(s.data(), length);
    return s;
}

// Harddisk numbers follow the catalogue images in name order as the tests use them: a.img is disk
// 0 and the b image is disk 1. Partition numbers start at 1.
const QString kDisk0Partition1 = "\\Device\\Harddisk0\\Partition1";
const QString kDisk0Partition2 = "\\Device\\Harddisk0\\Partition2";
const QString kDisk1Partition1 = "\\Device\\Harddisk1\\Partition1";

class TfmmainPartitions : public TfmmainEngineFixture {
protected:
    // Order matters: the base SetUp must run before the engine ini is appended to. Nothing after
    // the skip check may run on a skipped fixture, since the engine files may not exist.
    void SetUp() override
    {
        TfmmainEngineFixture::SetUp();
        if (IsSkipped())
            return;
        // Only the test's own images: the machine's disks stay out of sight.
        if (!machineDisks)
            std::ofstream(fx.sub("engine/engine.ini"), std::ios::app) << "[Disks]\nMachineDevices=0\n";
        ::mkdir(fx.sub("disks").c_str(), 0755);
        // The windows are driven as an administrator, so the administrator branches of the code
        // under test are the ones exercised.
        services.isAdministrator = [] { return true; };
        // Every message text is recorded in order and answered with the current value of answer,
        // which is mrYes unless a test changes it.
        dialogs.onMessage([this](const vmq::MessageRequest& m) {
            messages << m.text;
            return vmq::MessageAnswer { answer, false };
        });
        // Every modal dialog the window opens is answered synchronously by onDialog instead of
        // being shown.
        dialogs.onDialog([this](QDialog& d) { return onDialog(d); });
    }
    // The mount sits on the loop device, so it is detached before losetup releases the loop. The
    // base TearDown runs last.
    void TearDown() override
    {
        if (!mountDir.empty())
            ::umount2(mountDir.c_str(), MNT_DETACH);
        if (!loop.empty())
            run("losetup -d " + loop);
        TfmmainEngineFixture::TearDown();
    }

    // A disk image in the catalogue with one MBR partition per size (MB), starting at 1 MB.
    std::string makeDisk(const std::string& name, std::initializer_list<int> sizes)
    {
        const std::string path = fx.sub("disks/" + name);
        // total counts megabytes and starts at 1 for the gap before the first partition. For sizes
        // {8, 8} the partitions start at sectors 2048 and 18432 with 16384 sectors each, total
        // ends at 17, and the file is cut to 18 MB, which leaves 1 MB after the last partition.
        int total = 1;
        std::string script = "label: dos\n";
        for (int s : sizes) {
            script += "start=" + std::to_string(total * 2048) + ", size=" + std::to_string(s * 2048) + ", type=83\n";
            total += s;
        }
        // Creating the file empty and then truncating it keeps the image sparse.
        std::ofstream(path, std::ios::binary).close();
        EXPECT_EQ(::truncate(path.c_str(), (total + 1) * MB), 0);
        EXPECT_EQ(std::system(("printf '" + script + "' | sfdisk -q " + path + " >/dev/null").c_str()), 0);
        return path;
    }
    // Loop-mounts the partition starting at 1 MB + `startMB` with an ext4 labelled "Daten" under letter K.
    void mountPartition(const std::string& image, int startMB, int sizeMB)
    {
        // For the layout {8, 8} with startMB 8, the offset is 9 MB and the limit 8 MB, which is
        // exactly the second partition. loop and mountDir are kept so that TearDown can undo both.
        loop = run("losetup -f --show --offset " + std::to_string((1 + startMB) * MB) + " --sizelimit "
            + std::to_string(sizeMB * MB) + " " + image);
        ASSERT_FALSE(loop.empty());
        ASSERT_EQ(std::system(("mkfs.ext4 -q -F -L Daten " + loop + " >/dev/null 2>&1").c_str()), 0);
        mountDir = fx.sub("mnt");
        ::mkdir(mountDir.c_str(), 0755);
        ASSERT_EQ(::mount(loop.c_str(), mountDir.c_str(), "ext4", 0, nullptr), 0);
        // The letter K is what the selector and imaging tests look up, for example as the chosen
        // partition's Letters.
        ASSERT_TRUE(vmq::DriveLetters::assign('K', mountDir));
    }
    void makeDrivePartition(Tfmmain& w, const QString& device)
    {
        int32_t fs = 1, reserved = 0, quick = 1;
        // The key "geheim" matches the default typed password, so later password dialogs open this
        // drive. A return of 0 is taken as success.
        ASSERT_EQ(w.Engine()->CreateNewRawDeviceEx(device.toStdString().c_str(), "geheim", "Z", nullptr, 12, 0, 0, 0, 0, 0, 0,
                      &fs, &reserved, &quick, &reserved),
            0);
    }
    Tfmmain& started()
    {
        // FormCreate is only expected to succeed. The window is returned even when it fails, so
        // later steps report their own failures.
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        return w;
    }

    // Answers each modal dialog by its type. The partition selector records the text of every tree
    // row and then selects rows one by one until GetSelection reports the device path held in
    // choose. Password dialogs get typed, new-key dialogs get newPassword twice, and file dialogs
    // get file. Any other dialog, and any selector without a match, is rejected.
    int onDialog(QDialog& d)
    {
        if (auto* selector = qobject_cast<TfmPartitionSelector*>(&d)) {
            QApplication::processEvents(); // the scan posted after showing
            auto* tree = selector->findChild<QTreeWidget*>("tvPartitions");
            treeTexts.clear();
            // Rows are collected in tree order, so tests can check the position of headers and
            // partitions by index.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                treeTexts << (*it)->text(0);
            if (!shotName.isEmpty())
                vmqtest::saveShot(*selector, shotName);
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                vmq::TTreeData probe;
                // GetSelection reads the current item, so each row has to be made current before
                // it is probed.
                tree->setCurrentItem(*it);
                // chooseListed records that the entry exists even when it may not be chosen. This
                // lets a test tell "not listed" apart from "listed but refused".
                if (selector->GetSelection(probe) && QString::fromStdString(probe.DevicePath) == choose) {
                    chooseListed = true;
                    // An OK button disabled for the matching row means the selector forbids that
                    // choice, and the dialog is rejected exactly as a user could only cancel it.
                    if (!selector->findChild<QPushButton*>("btnOK")->isEnabled())
                        return int(QDialog::Rejected);
                    return int(QDialog::Accepted);
                }
            }
            return int(QDialog::Rejected);
        }
        if (auto* password = qobject_cast<vmq::TPasswordDlg*>(&d)) {
            passwordsAsked << password->windowTitle();
            password->findChild<QLineEdit*>("edPassword")->setText(typed);
            password->findChild<QPushButton*>("btnOK")->click();
            // The click closes the dialog, so its result reflects whatever the dialog decided
            // about the input.
            return d.result();
        }
        if (auto* fresh = qobject_cast<vmq::TfmNewPwd*>(&d)) {
            fresh->findChild<QLineEdit*>("edPassword")->setText(newPassword);
            fresh->findChild<QLineEdit*>("edRepeat")->setText(newPassword);
            fresh->findChild<QPushButton*>("btnAccept")->click();
            return d.result();
        }
        if (auto* files = qobject_cast<QFileDialog*>(&d)) {
            // An empty file stands for the user cancelling the file dialog.
            if (file.isEmpty())
                return int(QDialog::Rejected);
            files->selectFile(file);
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    }

    template <class T = QWidget>
    T* control(const char* name) { return child<T>(QString::fromLatin1(name)); }
    void setEdit(const char* name, const std::string& text) { control<QLineEdit>(name)->setText(QString::fromStdString(text)); }
    void click(const char* name) { control<QPushButton>(name)->click(); }

    // Set by TfmmainMachineDisks in its constructor, before SetUp reads it, so the
    // MachineDevices=0 line is left out for that subclass.
    bool machineDisks = false; // the engine lists the machine's own disks too, as by default
    std::string loop, mountDir;
    // choose is the device path the selector should pick and file the path for the next file
    // dialog. shotName names a screenshot of the selector. typed and newPassword are fed to the
    // password dialogs.
    QString choose, file, shotName, typed = "geheim", newPassword;
    bool chooseListed = false;
    QStringList passwordsAsked;
    QStringList treeTexts, messages;
    // The answer given to every message box.
    int answer = vmq::mrYes;
};

} // namespace

TEST_F(TfmmainPartitions, TheSelectorListsCatalogueDisksWithDrivesLettersAndRemovableMedia)
{
    // a.img is disk 0, with 8 MB partitions at 1 MB and 9 MB. The second of those gets the ext4
    // labelled Daten that is mounted under K.
    const std::string fixed = makeDisk("a.img", { 8, 8 });
    makeDisk("b.removable.img", { 8 });
    Tfmmain& w = started();
    makeDrivePartition(w, kDisk0Partition1);
    mountPartition(fixed, 8, 8);

    vmq::TTreeData chosen;
    choose = kDisk0Partition2;
    shotName = "partition_selector_all";
    // Choosing Disk0Partition2, the mounted partition, yields its letter and label from the
    // mounted file system.
    ASSERT_TRUE(w.Partitions().SelectPartition(false, false, chosen));
    EXPECT_EQ(chosen.Letters, "K");
    EXPECT_EQ(chosen.Label, "Daten");
    // The five entries of the disks, then the same partitions once more as volumes.
    ASSERT_EQ(treeTexts.size(), 9);
    EXPECT_EQ(treeTexts[5], "<b>Partitionen online</b>");
    EXPECT_EQ(treeTexts[0], "<IMG src=\"idx:1\"><b>Festplatte 1</b>");
    EXPECT_TRUE(treeTexts[1].startsWith("<IMG src=\"idx:4\"><FONT color=\"#0000FF\"><b> - :\\</b></font>")) << treeTexts[1].toStdString();
    EXPECT_TRUE(treeTexts[2].startsWith("<IMG src=\"idx:7\"><b> K:\\</b> [Daten]")) << treeTexts[2].toStdString();
    EXPECT_EQ(treeTexts[3], "<IMG src=\"idx:8\"><b>Wechsellaufwerk 1 </b>");
    EXPECT_TRUE(treeTexts[4].startsWith("<IMG src=\"idx:3\">Inaktive Partition"));

    shotName.clear();
    choose = kDisk0Partition1;
    // With the first argument true only drives are listed, so the count drops to 4 and the chosen
    // entry is marked as a drive.
    ASSERT_TRUE(w.Partitions().SelectPartition(true, false, chosen));
    EXPECT_EQ(treeTexts.size(), 4) << "drives only: the disk and its drive partition, the volume root and its volume";
    EXPECT_EQ(chosen.IsDrive, 1);
}

TEST_F(TfmmainPartitions, APartitionDriveOpensFromThePartitionButton)
{
    makeDisk("a.img", { 16 });
    Tfmmain& w = started();
    // The drive partition is made with "geheim", the default typed key, so the password dialog
    // opened by btnPartition succeeds.
    makeDrivePartition(w, kDisk0Partition1);
    choose = kDisk0Partition1;
    click("btnPartition");
    // The joined messages are printed so that a refusal from the window explains the failure.
    ASSERT_FALSE(w.SlotsArea().Slots()[0].IsFree()) << messages.join(" | ").toStdString();
    vmqtest::saveShot(w, "partition_opened");
    EXPECT_EQ(QString::fromStdString(w.SlotsArea().Slots()[0].Path), kDisk0Partition1);
    EXPECT_EQ(w.Drives().FileToOpen(), kDisk0Partition1);
    EXPECT_EQ(w.SlotsArea().SelectedSlot(), 0);
}

TEST_F(TfmmainPartitions, APartitionImagedAndRestoredIntoAnotherHoldsTheSameBytes)
{
    // The 8 MB source partition is restored into a 12 MB one, which exercises the path where the
    // target is larger than the image.
    const std::string source = makeDisk("a.img", { 8 });
    const std::string target = makeDisk("b.removable.img", { 12 });
    Tfmmain& w = started();
    makeDrivePartition(w, kDisk0Partition1);
    const std::string image = fx.sub("Abbild.vmp");

    w.Nav().ShowPage(Page::Tools);
    choose = kDisk0Partition1;
    click("btnPartionsSelect");
    EXPECT_EQ(control<QLabel>("lblPartition")->text(), kDisk0Partition1);
    setEdit("edtPartitionBackup", image);
    click("btnFromPartitionToFile");
    ASSERT_EQ(messages.last(), "Partition erfolgreich gesichert");
    vmqtest::saveShot(w, "tools_partition_imaged");
    // The image holds the raw partition: its first 8 MB equal the source file from the 1 MB
    // partition start onwards.
    EXPECT_EQ(bytes(image, 0, 8 * MB), bytes(source, MB, 8 * MB));

    choose = kDisk1Partition1;
    click("btnPartitionToRestore");
    setEdit("edtExistingPartitionFile", image);
    messages.clear();
    click("btnFromFileToPartition");
    ASSERT_EQ(messages.size(), 4) << messages.join(" | ").toStdString();
    // The second message warns about the size difference. The restore goes on because the default
    // answer is mrYes, and the fourth message reports success.
    EXPECT_TRUE(messages[1].startsWith("Die Partition ist größer als die Sicherung."));
    EXPECT_TRUE(messages[3].startsWith("Daten wurden erfolgreich in die Partition geschrieben."));
    EXPECT_EQ(bytes(target, MB, 8 * MB), bytes(image, 0, 8 * MB));
    vmqtest::saveShot(w, "tools_partition_restored");
    // The restored copy is a drive of its own that opens with the same key.
    int64_t offset = 0;
    int32_t version = 0;
    // A volume found at the restored partition shows that the key header was copied along with the
    // data.
    EXPECT_EQ(w.Engine()->VMQTryFindVolumeOffset(kDisk1Partition1.toStdString().c_str(), &offset, &version), 0);
}

TEST_F(TfmmainPartitions, ImagingRefusals)
{
    const std::string disk = makeDisk("a.img", { 8, 8 });
    makeDisk("b.img", { 4 });
    Tfmmain& w = started();
    mountPartition(disk, 8, 8);
    w.Nav().ShowPage(Page::Tools);

    // Selects a device, names an image, starts imaging and returns the last message, or an empty
    // string when none was shown.
    const auto imageOf = [&](const QString& device, const std::string& imagePath) {
        choose = device;
        click("btnPartionsSelect");
        setEdit("edtPartitionBackup", imagePath);
        messages.clear();
        click("btnFromPartitionToFile");
        return messages.isEmpty() ? QString() : messages.last();
    };
    // An image never fits on its own partition: the space check refuses it first.
    EXPECT_TRUE(imageOf(kDisk0Partition2, vmq::DriveLetters::mountPoint('K') + "/selbst.vmp")
                    .startsWith("Nicht genügend Speicher zur Sicherung verfügbar."));
    // The refusal comes before any file is created on the mounted partition.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(mountDir + "/selbst.vmp")));
    // The directory fehlt is never created, so the image path is rejected as unusable.
    EXPECT_EQ(imageOf(kDisk0Partition2, fx.sub("fehlt/x.vmp")), "Ungültige Sicherungsdatei");

    // Media swapped between choosing and imaging: the same number names another partition now.
    choose = "\\Device\\Harddisk1\\Partition1";
    click("btnPartionsSelect");
    setEdit("edtPartitionBackup", fx.sub("b.vmp"));
    // b.img's 4 MB partition is rewritten as 6144 sectors, that is 3 MB, after it was chosen.
    // Harddisk1\Partition1 now names a partition of another size, and imaging must refuse it
    // without creating b.vmp.
    ASSERT_EQ(std::system(("printf 'label: dos\\nstart=2048, size=6144, type=83\\n' | sfdisk -q " + fx.sub("disks/b.img")
                              + " >/dev/null")
                              .c_str()),
        0);
    messages.clear();
    click("btnFromPartitionToFile");
    EXPECT_EQ(messages.last(), "Die Ausgewählte Partition ist nicht verfügbar!");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fx.sub("b.vmp"))));

    // An image larger than the partition is refused before anything is written.
    const std::string big = fx.sub("gross.vmp");
    // A 9 MB file against the 8 MB first partition of a.img. The restore has to stop at the size
    // check.
    std::ofstream(big, std::ios::binary) << std::string(9 * MB, 'x');
    choose = kDisk0Partition1;
    click("btnPartitionToRestore");
    setEdit("edtExistingPartitionFile", big);
    messages.clear();
    click("btnFromFileToPartition");
    EXPECT_TRUE(messages.last().startsWith("Nicht genügend Speicher in der Partition verfügbar.")) << messages.last().toStdString();
}

// The image is renamed over its target: chosen as the disk file that holds the partition (by any
// name), it would wipe the disk. The window refuses it as the other pages refuse their own
// source, and shows the same text when the engine refuses a target on the partition's device.
TEST_F(TfmmainPartitions, AnImageNeverReplacesItsOwnDisk)
{
    const std::string disk = makeDisk("a.img", { 8, 8 });
    Tfmmain& w = started();
    mountPartition(disk, 8, 8);
    w.Nav().ShowPage(Page::Tools);
    // The mounted file system may write to its own partition meanwhile: what must stay is the
    // disk file itself (an image renamed over it is a new file) and its partition table.
    struct stat diskBefore {};
    ASSERT_EQ(::stat(disk.c_str(), &diskBefore), 0);
    const std::string tableBefore = vmqtest::readFile(disk).substr(0, 512);
    ASSERT_EQ(::symlink(disk.c_str(), fx.sub("verweis.img").c_str()), 0);
    struct stat loopNode {};
    ASSERT_EQ(::stat(loop.c_str(), &loopNode), 0);
    // A second block node with the loop device's number reaches partition 2 under a name that
    // shares nothing with the disk file. Only the engine's check on the target's device can catch
    // it.
    ASSERT_EQ(::mknod(fx.sub("knoten").c_str(), S_IFBLK | 0600, loopNode.st_rdev), 0);
    // Each case names the same disk in another way: the path itself, a symbolic link, a path
    // through "..", the partition addressed as a volume, and a raw node for the loop device.
    const struct {
        QString device;
        std::string image;
    } cases[] = {
        { kDisk0Partition1, disk },
        { kDisk0Partition1, fx.sub("verweis.img") },
        { kDisk0Partition2, fx.sub("disks/../disks/a.img") },
        { "\\Device\\HarddiskVolume2", disk },
        { kDisk0Partition2, fx.sub("knoten") }, // the loop device that serves partition 2, refused by the engine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        choose = c.device;
        click("btnPartionsSelect");
        ASSERT_EQ(control<QLabel>("lblPartition")->text(), c.device);
        setEdit("edtPartitionBackup", c.image);
        messages.clear();
        click("btnFromPartitionToFile");
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last(), "Bitte wählen Sie einen anderen Dateinamen aus!");
        struct stat diskNow {};
        ASSERT_EQ(::stat(disk.c_str(), &diskNow), 0);
        // ASSERT stops the loop at the first case that damaged the disk, so the later cases never
        // run against a changed file.
        ASSERT_EQ(diskNow.st_ino, diskBefore.st_ino) << "the disk was replaced";
        ASSERT_EQ(diskNow.st_size, diskBefore.st_size);
        ASSERT_TRUE(vmqtest::readFile(disk).substr(0, 512) == tableBefore) << "the partition table changed";
    }
}

TEST_F(TfmmainPartitions, ACancelledImageKeepsAnOldImageAndDropsANewOne)
{
    makeDisk("a.img", { 8 });
    Tfmmain& w = started();
    w.Nav().ShowPage(Page::Tools);
    choose = kDisk0Partition1;
    click("btnPartionsSelect");
    const std::string old = fx.sub("alt.vmp");
    // The old image has known contents, so the test can tell whether a cancelled run overwrote it.
    std::ofstream(old) << "altes Abbild";
    for (const std::string& image : { old, fx.sub("neu.vmp") }) {
        setEdit("edtPartitionBackup", image);
        messages.clear();
        // The zero timer fires the next time the event loop runs. For the cancel to land inside
        // the imaging run, the click below has to process events while copying.
        QTimer::singleShot(0, control<QPushButton>("btnCancelPartitionOperation"), &QPushButton::click);
        click("btnFromPartitionToFile");
        // A cancel shows no message. The old image keeps its contents, and the new one must not
        // remain.
        EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    }
    EXPECT_EQ(vmqtest::readFile(old), "altes Abbild");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fx.sub("neu.vmp"))));
}

// A FAT file holds at most 4,294,967,295 bytes: a partition of 4 GiB - 512 may be imaged onto
// FAT (fusefat here), one of 4 GiB may not.
TEST_F(TfmmainPartitions, TheFatLimitIsTheLargestFatFile)
{
    // The partition starts at sector 2048, and the file has 4096 sectors on top of the partition
    // so that 2048 spare sectors follow it.
    const auto disk = [&](const std::string& name, int64_t sectors) {
        const std::string path = fx.sub("disks/" + name);
        std::ofstream(path).close();
        EXPECT_EQ(::truncate(path.c_str(), (sectors + 4096) * 512), 0);
        EXPECT_EQ(std::system(("printf 'label: dos\\nstart=2048, size=" + std::to_string(sectors) + ", type=83\\n' | sfdisk -q "
                                  + path + " >/dev/null")
                                  .c_str()),
            0);
    };
    // 8388607 sectors × 512 = 4294966784 bytes, which is 4 GiB - 512 and fits in a FAT file.
    // 8388608 sectors are exactly 4294967296 bytes, one more than the largest FAT file.
    disk("a.img", 8388607);
    disk("b.img", 8388608);
    const std::string fat = fx.sub("fat.img"), fatDir = fx.sub("fat");
    std::ofstream(fat).close();
    // A sparse 5 GiB FAT32 image has room for either partition, so only the file size limit can
    // tell them apart.
    ASSERT_EQ(::truncate(fat.c_str(), 5LL << 30), 0);
    ASSERT_EQ(std::system(("mkfs.vfat -F 32 " + fat + " >/dev/null").c_str()), 0);
    ::mkdir(fatDir.c_str(), 0755);
    ASSERT_EQ(std::system(("fusefat -o rw+ " + fat + " " + fatDir + " >/dev/null 2>&1").c_str()), 0);
    // TearDown detaches the fuse mount through mountDir. loop stays empty, so no losetup call is
    // made.
    mountDir = fatDir;
    // The image pages decide on FAT by this mount type, so the check depends on it reading
    // "fuse.fusefat".
    ASSERT_EQ(PartitionImagePages::FileSystemOfPath(fatDir), "fuse.fusefat");

    Tfmmain& w = started();
    w.Nav().ShowPage(Page::Tools);
    const auto imageOf = [&](const QString& device) {
        choose = device;
        click("btnPartionsSelect");
        setEdit("edtPartitionBackup", fatDir + "/abbild.vmp");
        messages.clear();
        // An accepted image is cancelled at once: the check is what counts here.
        QTimer::singleShot(0, control<QPushButton>("btnCancelPartitionOperation"), &QPushButton::click);
        click("btnFromPartitionToFile");
        return messages.isEmpty() ? QString() : messages.last();
    };
    // An empty result means the 4 GiB - 512 partition passed every check before the cancel took
    // effect.
    EXPECT_EQ(imageOf(kDisk0Partition1), QString());
    EXPECT_TRUE(imageOf("\\Device\\Harddisk1\\Partition1").startsWith("Das Ziellaufwerk unterstützt nur Dateien bis maximal 4GByte."));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fatDir + "/abbild.vmp")));
}

class TfmmainMachineDisks : public TfmmainPartitions {
protected:
    // Set before SetUp runs, so the engine lists the machine's own disks as it does by default.
    TfmmainMachineDisks() { machineDisks = true; }

    // The engine's device path of the disk or partition that "/" is mounted from, as the engine
    // counts the machine's disks; empty when that is no disk of this machine.
    static QString rootEntry()
    {
        struct stat st {};
        if (::stat("/", &st) != 0)
            return {};
        char real[PATH_MAX];
        const std::string node = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        // With no block node for st_dev, as for major 0, realpath fails and the result is empty.
        if (!::realpath(node.c_str(), real))
            return {};
        std::string path = real, disk = path.substr(path.rfind('/') + 1);
        int partition = 0;
        if (std::ifstream number(path + "/partition"); number >> partition) {
            path = path.substr(0, path.rfind('/'));
            disk = path.substr(path.rfind('/') + 1);
        }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("/sys/block"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        int index = 0;
        for (const std::string& name : names) {
            unsigned long long sectors = 0;
            // A missing size file leaves sectors at 0, and isListedMachineDisk then decides on
            // that value.
            std::ifstream("/sys/block/" + name + "/size") >> sectors;
            if (!vmq::contracts::isListedMachineDisk(name, sectors))
                continue;
            if (name == disk)
                return QString("\\Device\\Harddisk%1\\Partition%2").arg(index).arg(partition);
            ++index;
        }
        return {};
    }
};

// In a fresh system root with default settings the wizard's "Partition..." lists the machine's
// disks: the one the running system is mounted from carries the system-partition mark, and "OK"
// stays disabled for it, so no drive is made over it.
TEST_F(TfmmainMachineDisks, TheRunningSystemsDiskIsNoTargetOfANewDrive)
{
    choose = rootEntry();
    // Without a disk of this machine under / there is nothing to check, so the test is skipped
    // instead of failing.
    if (choose.isEmpty())
        GTEST_SKIP() << "the root file system is mounted from no disk of this machine";
    Tfmmain& w = started();
    w.Nav().ShowPage(Page::Create);
    click("btnTargetPartition");
    EXPECT_TRUE(chooseListed) << choose.toStdString() << " is not listed";
    // The row of the running system carries the system-partition mark. onDialog finds OK disabled
    // for it and rejects the dialog.
    EXPECT_TRUE(treeTexts.contains("<IMG src=\"idx:5\"><FONT color=\"#0000FF\"> C:\\ ist <b>Systempartition</font></b>"))
        << treeTexts.join("\n").toStdString();
    // A rejected selector leaves no choice behind, so the window must not ask about making a
    // drive.
    EXPECT_TRUE(messages.isEmpty()) << "no question to turn it into a drive";
}

TEST(PartitionImageRules, FatFamilyByMountType)
{
    // fuse.fusefat counts as FAT while fuseblk does not, so the check goes by the mount type name
    // alone.
    for (const char* fs : { "vfat", "msdos", "fuse.fusefat" })
        EXPECT_TRUE(PartitionImagePages::IsFatFamily(fs)) << fs;
    for (const char* fs : { "ext4", "ntfs", "fuseblk", "" })
        EXPECT_FALSE(PartitionImagePages::IsFatFamily(fs)) << fs;
    // The mount type comes from the mount holding the path, here the proc file system.
    EXPECT_EQ(PartitionImagePages::FileSystemOfPath("/proc"), "proc");
}

// ---- key backups ----

class TfmmainKeyBackup : public TfmmainPartitions {
protected:
    // A quick drive is sparse like a growing one; `written` writes its whole data area.
    std::string makeFileDrive(Tfmmain& w, const std::string& name, const char* key = "geheim", bool written = false)
    {
        // With written set, quick is 0 and the whole 16 MB data area is written, giving a file of
        // full size that is not sparse.
        const std::string path = fx.sub(name);
        int64_t sizeKB = 16 * 1024;
        int32_t fs = 1, reserved = 0, quick = written ? 0 : 1, expandable = 0;
        EXPECT_EQ(w.Engine()->CreateNewVolumeEx(path.c_str(), key, "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fs, &reserved,
                      &quick, &reserved, &expandable),
            0);
        return path;
    }
    int opens(Tfmmain& w, const std::string& path, const char* key = "geheim")
    {
        // Opened read-only under letter Q and, when that succeeds, unmounted at once by force. The
        // engine's return code is passed on, with 0 meaning it opened.
        int32_t cache = 0, readOnly = 1, force = 1;
        const int32_t r = w.Engine()->KalvoMountWithOffset(0, "Q", path.c_str(), &cache, &readOnly, key);
        if (r == 0)
            w.Engine()->UnMount("Q", &force);
        return r;
    }
    // file feeds the next file dialog answered by onDialog. Clearing it afterwards makes any later
    // file dialog be treated as cancelled.
    void choose(const std::string& path, const char* button)
    {
        file = QString::fromStdString(path);
        click(button);
        file.clear();
    }
};

TEST_F(TfmmainKeyBackup, ABackupRestoresADamagedHeader)
{
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Privat.vmq");
    const std::string backup = fx.sub("Privat.vmb");
    w.Nav().ShowPage(Page::Tools);
    choose(drive, "btnSelectQuorFileBackup");
    EXPECT_TRUE(control<QPushButton>("btnBackupHeader")->isEnabled());
    setEdit("edtNewBackupfile", backup);
    click("btnBackupHeader");
    ASSERT_TRUE(messages.last().startsWith("Schlüssel-Backup wurde erfolgreich erstellt.")) << messages.last().toStdString();

    {
        // Overwrites 2048 bytes from offset 64 with zeros, enough that the key no longer opens the
        // drive.
        std::fstream f(drive, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(64);
        f << std::string(2048, '\0');
    }
    ASSERT_NE(opens(w, drive), 0);
    choose(drive, "btnSelectQuorFileRestore");
    setEdit("edtExistingBackup", backup);
    messages.clear();
    click("btnRestoreHeader");
    // Without the ignore box the restore stops at the version check. The second message says so.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1], "Die Version des Ziellaufwerks kann nicht bestimmt werden.\r\n\r\nWiederherstellung abgebrochen!");
    // A header this damaged is restored only when the user says so.
    control<QCheckBox>("cbIgnoreVersionError")->setChecked(true);
    click("btnRestoreHeader");
    EXPECT_EQ(messages.last(), "Wiederherstellung erfolgreich") << messages.join(" | ").toStdString();
    EXPECT_EQ(opens(w, drive), 0);
    vmqtest::saveShot(w, "tools_key_restored");
}

TEST_F(TfmmainKeyBackup, AnotherDrivesBackupIsRefusedUnlessIgnored)
{
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Privat.vmq");
    const std::string other = makeFileDrive(w, "Anderes.vmq", "anders");
    const std::string backup = fx.sub("Anderes.vmb");
    // A backup of a drive made with another key and its own ID, written straight through the
    // engine.
    ASSERT_EQ(w.Engine()->VMQBackupKey(other.c_str(), backup.c_str()), 0);
    w.Nav().ShowPage(Page::Tools);
    choose(drive, "btnSelectQuorFileRestore");
    setEdit("edtExistingBackup", backup);
    messages.clear();
    click("btnRestoreHeader");
    ASSERT_GE(messages.size(), 3);
    EXPECT_EQ(messages[1], "Original und Backup Datei haben unterschiedliche IDs.\r\n\r\nWiederherstellung abgebrochen!");
    EXPECT_EQ(messages[2], "Beim Wiederherstellen ist ein Fehler aufgetreten!");
    // The refused restore leaves the drive as it was, so it still opens with its own key.
    EXPECT_EQ(opens(w, drive), 0);

    control<QCheckBox>("cbIgnoreVersionError")->setChecked(true);
    click("btnRestoreHeader");
    EXPECT_EQ(messages.last(), "Wiederherstellung erfolgreich");
}

TEST_F(TfmmainKeyBackup, ABackupOntoTheDriveItselfIsRefusedAndTheDriveStays)
{
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Privat.vmq");
    const std::string link = fx.sub("auch.vmq");
    ASSERT_EQ(::symlink(drive.c_str(), link.c_str()), 0);
    const qint64 size = QFileInfo(QString::fromStdString(drive)).size();
    w.Nav().ShowPage(Page::Tools);
    choose(drive, "btnSelectQuorFileBackup");
    for (const std::string& target : { drive, link }) {
        setEdit("edtNewBackupfile", target);
        click("btnBackupHeader");
        // Both the drive itself and a link to it are refused, and the name field is cleared so the
        // refused target cannot be reused by accident.
        EXPECT_EQ(messages.last(), "Bitte wählen Sie einen anderen Dateinamen aus!");
        EXPECT_TRUE(control<QLineEdit>("edtNewBackupfile")->text().isEmpty());
    }
    EXPECT_EQ(QFileInfo(QString::fromStdString(drive)).size(), size);
    EXPECT_EQ(opens(w, drive), 0);
}

// ---- keys of the five users ----

class TfmmainAccess : public TfmmainKeyBackup {
protected:
    int openReadOnly(Tfmmain& w, const std::string& path, const char* key, int32_t& readOnly)
    {
        // readOnly is reset before every call and checked afterwards, since the engine reports
        // through it whether the drive was opened read-only.
        int32_t cache = 0, force = 1;
        readOnly = 0;
        const int32_t r = w.Engine()->KalvoMountWithOffset(0, "Q", path.c_str(), &cache, &readOnly, key);
        if (r == 0)
            w.Engine()->UnMount("Q", &force);
        return r;
    }
};

TEST_F(TfmmainAccess, AGuestKeyIsSetWithTheAdministratorKeyAndOpensReadOnly)
{
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Privat.vmq");
    w.Nav().ShowPage(Page::Tools);
    choose(drive, "btnContainerChange");
    EXPECT_EQ(control<QLabel>("lblContainerchange")->text(), QString::fromStdString(drive));
    ASSERT_TRUE(control<QPushButton>("btnSchutzAendern")->isEnabled());
    // The check below calls the user at index 2 guest 1. For it the combo below stays hidden
    // inside the protection panel.
    control<QComboBox>("cbUser")->setCurrentIndex(2);
    EXPECT_FALSE(control<QComboBox>("cbGeheimContainerSchutz")->isVisibleTo(control<QWidget>("pnlLaufwerkschutz")));

    struct Case {
        const char* admin;
        const char* fresh;
        QString message;
    };
    // In order: a wrong administrator key, a new key equal to the administrator key, and a valid
    // change. Only the last one changes anything.
    const Case cases[] = {
        { "falsch", "gast", "Passwörter können nur mit dem Administratorpasswort geändert oder angelegt werden!" },
        { "geheim", "geheim", "Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!" },
        { "geheim", "gast", "Der Zugangsschutz wurde erfolgreich geändert." },
    };
    for (const Case& c : cases) {
        typed = c.admin;
        newPassword = c.fresh;
        messages.clear();
        click("btnSchutzAendern");
        ASSERT_FALSE(messages.isEmpty()) << c.admin << "/" << c.fresh;
        EXPECT_EQ(messages.last(), c.message);
    }
    int32_t readOnly = 0;
    EXPECT_EQ(openReadOnly(w, drive, "gast", readOnly), 0);
    // The guest key opens the drive read-only, while the administrator key still opens it.
    EXPECT_EQ(readOnly, 1) << "guest 1 reads only";
    vmqtest::saveShot(w, "tools_access_guest_changed");
    EXPECT_EQ(openReadOnly(w, drive, "geheim", readOnly), 0);

    // A second change of the same guest: the old guest key no longer opens.
    typed = "geheim";
    newPassword = "gast2";
    click("btnSchutzAendern");
    EXPECT_EQ(messages.last(), "Der Zugangsschutz wurde erfolgreich geändert.");
    EXPECT_NE(openReadOnly(w, drive, "gast", readOnly), 0);
    EXPECT_EQ(openReadOnly(w, drive, "gast2", readOnly), 0);
}

TEST_F(TfmmainAccess, AnOpenDriveIsClosedFirstWhenTheUserAgrees)
{
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Privat.vmq");
    // The drive is opened in slot 0 before the page is shown, so the protection change finds it in
    // use.
    w.Drives().OpenDriveFileDialog(QString::fromStdString(drive));
    ASSERT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(drive), 0) << messages.join(" | ").toStdString();
    w.Nav().ShowPage(Page::Tools);
    // Refusing to close keeps the drive open and leaves the page without a chosen file.
    answer = vmq::mrNo;
    messages.clear();
    choose(drive, "btnContainerChange");
    EXPECT_TRUE(messages.first().startsWith("Die Datei ist zur Zeit als Laufwerk "));
    EXPECT_TRUE(messages.first().contains(" Um den Zugangsschutz zu ändern, muss das Laufwerk geschlossen werden.\r\n"));
    EXPECT_TRUE(control<QLabel>("lblContainerchange")->text().isEmpty());
    EXPECT_FALSE(control<QPushButton>("btnSchutzAendern")->isEnabled());
    answer = vmq::mrYes;
    // Agreeing closes the drive first, which frees its slot, and only then is the file taken as
    // the one to change.
    choose(drive, "btnContainerChange");
    EXPECT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(drive), -1);
    EXPECT_EQ(control<QLabel>("lblContainerchange")->text(), QString::fromStdString(drive));
    EXPECT_TRUE(control<QPushButton>("btnSchutzAendern")->isEnabled());
}

// ---- growing drives and glued drives ----

class TfmmainGrowing : public TfmmainKeyBackup {
protected:
    std::string makeGrowingDrive(Tfmmain& w, const std::string& name)
    {
        const std::string path = fx.sub(name);
        // The drive grows up to 64 MB. With quick set, the new file stays small and sparse.
        int64_t sizeKB = 64 * 1024;
        int32_t fs = 1, reserved = 0, quick = 1, expandable = 1;
        EXPECT_EQ(w.Engine()->CreateNewVolumeEx(path.c_str(), "geheim", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fs,
                      &reserved, &quick, &reserved, &expandable),
            0);
        return path;
    }
};

TEST_F(TfmmainGrowing, AGrowingDriveIsCopiedSparseAndTheCopyOpens)
{
    Tfmmain& w = started();
    const std::string source = makeGrowingDrive(w, "Wachsend.vmqy");
    ASSERT_TRUE(vmq::IsGrowingDriveFile(source));
    const std::string copy = fx.sub("Kopie.vmqy");
    w.Nav().ShowPage(Page::Tools);
    choose(source, "btnSelectExpandable");
    ASSERT_EQ(control<QLabel>("elExpandableVolume")->text(), QString::fromStdString(source)) << messages.join("|").toStdString();
    EXPECT_TRUE(control<QPushButton>("btnCopyExpandableTarget")->isEnabled());

    // Onto its own source: refused after the overwrite question, the source stays.
    const qint64 size = QFileInfo(QString::fromStdString(source)).size();
    messages.clear();
    // The overwrite question is answered yes by default, and the copy is refused only after that,
    // so exactly two messages appear.
    choose(source, "btnCopyExpandableTarget");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "Die Datei existiert bereits! Möchten Sie die Datei überschreiben?");
    EXPECT_EQ(messages[1], "Bitte wählen Sie einen anderen Dateinamen aus!");
    EXPECT_TRUE(control<QLabel>("elExpandableTarget")->text().isEmpty());
    EXPECT_FALSE(control<QPushButton>("btnCopyExpandable")->isEnabled());

    choose(copy, "btnCopyExpandableTarget");
    ASSERT_TRUE(control<QPushButton>("btnCopyExpandable")->isEnabled());
    click("btnCopyExpandable");
    EXPECT_TRUE(messages.last().startsWith("Das Wachsende Laufwerk<br><b><i>Wachsend.vmqy</i></b>")) << messages.last().toStdString();
    EXPECT_TRUE(vmq::IsGrowingDriveFile(copy));
    vmqtest::saveShot(w, "tools_growing_copied");
    // The source keeps its size and both files still open, so the copy neither changed the source
    // nor lost its key.
    EXPECT_EQ(QFileInfo(QString::fromStdString(source)).size(), size);
    EXPECT_EQ(opens(w, copy), 0);
    EXPECT_EQ(opens(w, source), 0);
}

TEST_F(TfmmainGrowing, OnlyGrowingDrivesOfVersionSixAreCopied)
{
    Tfmmain& w = started();
    const std::string fixed = makeFileDrive(w, "Fest.vmq");
    const std::string plainCopy = fx.sub("Kopiert.vmqy");
    const std::string growing = makeGrowingDrive(w, "Wachsend.vmqy");
    // cp --sparse=never writes out every hole. The copy has the same contents but is refused as
    // not being a growing drive.
    ASSERT_EQ(std::system(("cp --sparse=never " + growing + " " + plainCopy).c_str()), 0);
    w.Nav().ShowPage(Page::Tools);
    const std::pair<std::string, QString> cases[] = {
        { fixed, "Das Laufwerk muss mindestens mit Velmorande Quor Version 6 erstellt worden sein!" },
        { plainCopy, "Bei dem ausgewählten Laufwerk handelt es sich nicht um ein \"Wachsendes Laufwerk\"!" },
    };
    for (const auto& [drive, refusal] : cases) {
        messages.clear();
        choose(drive, "btnSelectExpandable");
        ASSERT_FALSE(messages.isEmpty()) << drive;
        EXPECT_TRUE(messages.last().startsWith(refusal)) << messages.last().toStdString();
        EXPECT_TRUE(control<QLabel>("elExpandableVolume")->text().isEmpty());
        EXPECT_FALSE(control<QPushButton>("btnCopyExpandableTarget")->isEnabled());
    }
}

TEST_F(TfmmainGrowing, APortableDriveTakesDriveAndLauncherUpToTheFatLimit)
{
    // The launcher lives under the program folder. Its size is set for each case with truncate, so
    // the combined size can be placed exactly at the FAT limit.
    QDir().mkpath(programFolder + "/Vagant");
    const std::string launcher = (programFolder + "/Vagant/VMQuorVagant").toStdString();
    std::ofstream(launcher).close();
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Safe.vmq", "geheim", true);
    const std::string growing = makeGrowingDrive(w, "Wachsend.vmqy");
    const int64_t driveSize = QFileInfo(QString::fromStdString(drive)).size();
    click("btnNeuesLaufwerk");
    control<QRadioButton>("rbSelfGlueFile")->click();
    click("btnForward");
    ASSERT_EQ(page(), "pnlDefineQuorLaufwerk");

    struct Case {
        std::string drive;
        int64_t launcherSize;
        QString refusal;
    };
    // driveSize + (4294967295 - driveSize) is 4294967295, the largest FAT file, and it is
    // accepted. One byte more is refused. A growing drive is refused whatever the launcher's size.
    const Case cases[] = {
        { drive, 4294967295LL - driveSize, QString() },
        { drive, 4294967296LL - driveSize, "Vorivo Quor Laufwerke können höchstens 4 Gigabyte groß sein!" },
        { drive, 4096, QString() },
        { growing, 4096, "Sie haben ein \"Wachsendes Laufwerk\" gewählt." },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::truncate(launcher.c_str(), c.launcherSize), 0);
        // The note is hidden before each case, so any later visibility comes from that case alone.
        control<QLabel>("stWoIstvagant")->hide();
        messages.clear();
        choose(c.drive, "btnSelectexistingQuorVolume");
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
            EXPECT_EQ(control<QLineEdit>("elBackFile")->text(), QString::fromStdString(c.drive));
            EXPECT_EQ(control<QLineEdit>("elFrontFile")->text().toStdString(), launcher);
            EXPECT_TRUE(control<QPushButton>("btnForward")->isEnabled());
            EXPECT_TRUE(control<QLabel>("stWoIstvagant")->isHidden());
            vmqtest::saveShot(w, "wizard_portable_drive_chosen");
        } else {
            ASSERT_FALSE(messages.isEmpty());
            EXPECT_TRUE(messages.last().startsWith(c.refusal)) << messages.last().toStdString();
            EXPECT_TRUE(control<QLineEdit>("elBackFile")->text().isEmpty());
            EXPECT_FALSE(control<QPushButton>("btnForward")->isEnabled());
            // Only the too-large refusal shows the note about the launcher's location. The
            // growing-drive refusal, at 4096 bytes, does not.
            if (c.launcherSize > 4096) {
                EXPECT_FALSE(control<QLabel>("stWoIstvagant")->isHidden()) << "the note on where the launcher is";
                vmqtest::saveShot(w, "wizard_portable_drive_too_large");
            }
        }
    }
}

TEST_F(TfmmainGrowing, APictureCarriesADriveAndTheResultMayNotBeTheDrive)
{
    Tfmmain& w = started();
    const std::string drive = makeFileDrive(w, "Safe.vmq", "geheim", true);
    const std::string picture = fx.sub("Urlaub.jpg");
    std::ofstream(picture, std::ios::binary) << std::string(2048, 'J');
    click("btnNeuesLaufwerk");
    control<QRadioButton>("rbGlueFile")->click();
    click("btnForward");
    choose(drive, "btnSelectexistingQuorVolume");
    ASSERT_TRUE(control<QPushButton>("btnForward")->isEnabled()) << messages.join("|").toStdString();
    click("btnForward");
    messages.clear();
    // A drive may not be chosen as the carrier picture. Only after a real picture is chosen does
    // Forward become enabled.
    choose(drive, "btnEmbedin");
    EXPECT_EQ(messages.last(), "Sie können ein Quor Laufwerk nicht in ein anderes Quor Laufwerk einbetten!");
    choose(picture, "btnEmbedin");
    EXPECT_EQ(control<QLineEdit>("elFrontFile")->text(), QString::fromStdString(picture));
    ASSERT_TRUE(control<QPushButton>("btnForward")->isEnabled());
    click("btnForward");
    // The proposed result name is built from the picture's name with an underscore before the
    // extension.
    EXPECT_TRUE(control<QLineEdit>("edtGlueFilename")->text().endsWith("Urlaub_.jpg"))
        << control<QLineEdit>("edtGlueFilename")->text().toStdString();
    for (const std::string& wrong : { drive, picture }) {
        messages.clear();
        auto* result = control<QLineEdit>("edtGlueFilename");
        result->setText(QString::fromStdString(wrong));
        // setText does not emit textEdited, so the signal is sent by hand to run the window's
        // check on the typed name.
        Q_EMIT result->textEdited(result->text());
        EXPECT_EQ(messages.last(), "Bitte wählen Sie einen anderen Dateinamen aus!");
        // Naming either the drive or the picture as the result is refused, and the field is
        // cleared each time.
        EXPECT_TRUE(result->text().isEmpty());
    }
}
