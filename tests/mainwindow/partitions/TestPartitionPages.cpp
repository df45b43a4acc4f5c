// The key backup and partition image pages alone, over the services made for a test and a table
// of partitions: a chosen drive file taken (or refused while it is open), the backup's refusals,
// and an image that would land on the disk of its own partition.

#include "AreaServices.h"

#include "core/VMQEngine.h"
#include "EnginePressedAgain.h"

#include "mainwindow/partitions/KeyBackupPages.h"
#include "mainwindow/partitions/PartitionImagePages.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DialogSeam.h"
#include "support/ColourShown.h"
#include "support/FakeDriveEngine.h"
#include "support/Screenshot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <fstream>

using namespace vmqtest;

namespace {

// 8 << 20 is 8 MiB (8,388,608 bytes), the size of partition 1. describe gives the whole disk,
// partition 0, twice that (16 MiB). The image test expects the chosen record to carry exactly this
// size.
constexpr int64_t kPartitionSize = 8 << 20;

// Disk 0 with one partition without letter.
class OneDisk : public vmq::PartitionSource {
public:
    // Answers with describe, so what the image page reads through this source matches what SetUp
    // stored in the engine's disks table.
    int32_t ResolveSymlink(int disk, int partition, int64_t& size, uint8_t* media, char* letters, uint8_t& type) override
    {
        return describe(disk, partition, size, media, letters, type);
    }
    // Every volume number gets 4400, the code TableSource also returns for an absent entry, so
    // this source yields no online volumes.
    int32_t ResolveSymlinkVista(int, int64_t&, uint8_t*, char*, uint8_t&) override { return 4400; }
    // Returns 4 for any path, where TableSource returns 0 only for a listed drive: no partition
    // here counts as a drive.
    int32_t TryFindVolumeOffset(const std::string&, int64_t&, int32_t&) override { return 4; }
    // A limit of 1 << 40 bytes (1 TiB) lies far above the 16 MiB disk, so the size check never
    // marks the partition too large.
    int32_t MaxAllowedVolumeSize(int64_t& size) override
    {
        size = int64_t(1) << 40;
        return 0;
    }
    std::string VolumeLabel(const std::string&) override { return {}; }
    // No label and no free bytes for any letter. The single partition has no letter to ask about
    // anyway.
    int64_t FreeBytesOfLetter(char) override { return 0; }

    // The engine's answer as the image page asks it again.
    static int32_t describe(int disk, int partition, int64_t& size, uint8_t* media, char* letters, uint8_t& type)
    {
        // Only disk 0 with partitions 0 and 1 exists. Partition 2, or any other disk, gets 4400,
        // the answer that ends a disk's loop in the tree tests.
        if (disk != 0 || partition > 1)
            return 4400;
        // Partition 0 stands for the disk as a whole: 2 * 8 MiB = 16 MiB. Partition 1 is 8 MiB.
        size = partition == 0 ? 2 * kPartitionSize : kPartitionSize;
        // media[0] carries the removable flag, as TableSource writes it there; 0 makes this a
        // fixed disk.
        media[0] = 0;
        // The letter '0' marks a partition without a letter. The disk entry writes no letter at
        // all, so the caller's buffer must arrive zeroed, as SetUp's letters[5] = {} does.
        if (partition == 1)
            letters[0] = '0';
        type = 0x83;
        return 0;
    }
};

} // namespace

// Builds the key backup page pair and the image page pair over one PartitionsArea. Every dialog
// and message is answered by script, and every message and freed slot is collected in told, in
// order.
class PartitionPagesAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The one device path the engine lists is the partition the selector offers and the image
        // tests expect on lblPartition.
        engine.devices = { "\\Device\\Harddisk0\\Partition1" };
        // Fills the engine's disks table for (0,0) and (0,1) with the answers OneDisk gives, so
        // engine and partition source agree on sizes, type and letters.
        for (uint32_t partition : { 0u, 1u }) {
            vmq::ResolvedVolume volume;
            // Five zeroed chars: describe copies at most one letter, so the string always ends,
            // and it stays empty for the disk entry.
            char letters[5] = {};
            OneDisk::describe(0, int(partition), volume.size, volume.media.data(), letters, volume.type);
            volume.letters = letters;
            engine.disks[{ 0, partition }] = volume;
        }
        // The drive file must exist on disk; writing "d" creates it.
        drive = QString::fromStdString(root.sub("Daten.vmq"));
        std::ofstream(drive.toStdString()) << "d";
        // Questions are answered yes, so a page that asks to close an open drive goes on to try
        // the close.
        services.messages.onTold = [this](const QString& line) { told << line; };
        services.messages.answer = vmq::mrYes;
        // Freed slots are logged into the same list, so a test sees questions, errors and closes
        // in the order they happened.
        services.slotLog.alsoInto = &told;
        // The selector picks the one partition; the drive-file dialog picks `chosenFile`.
        dialogs.onDialog([this](QDialog& d) {
            if (auto* files = qobject_cast<QFileDialog*>(&d)) {
                // An empty chosenFile rejects the file dialog, as a user's cancel would.
                if (chosenFile.isEmpty())
                    return int(QDialog::Rejected);
                files->selectFile(chosenFile);
                return int(QDialog::Accepted);
            }
            auto* selector = qobject_cast<TfmPartitionSelector*>(&d);
            if (!selector)
                return int(QDialog::Rejected);
            // Without this the tree is still empty, and topLevelItem(0) would be null.
            QApplication::processEvents(); // the scan posted after showing
            auto* tree = selector->findChild<QTreeWidget*>("tvPartitions");
            // The first child of the first disk is \\Device\\Harddisk0\\Partition1, the only
            // partition.
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
            return int(QDialog::Accepted);
        });
    }
    // Finds a named child widget anywhere below page, or null if there is none.
    template <class T>
    T* on(QWidget* page, const char* name) { return page->findChild<T*>(name); }
    // A sub-page as the tools page gives it: a column to fill.
    QWidget* page()
    {
        // Each page's parent is holder, so the page is shown along with it.
        auto* p = new QWidget(&holder);
        new QVBoxLayout(p);
        return p;
    }

    // Members are built in declaration order. services needs engine, area needs engine and
    // services, the pages need holder, and keys and images need area and their pages. Each member
    // must therefore stay below everything it uses.
    TempSystemRoot root;
    vmq::ScriptedDialogs dialogs;
    FakeDriveEngine engine;
    AreaServices services { engine };
    QStringList told; // the messages and the slots freed, in order
    QString chosenFile; // what the drive-file dialog chooses; empty: cancelled
    PartitionsArea area { engine, services.drives, services.desktop, services.messages, services.slotTable,
        [] { return std::make_shared<OneDisk>(); } };
    QWidget holder;
    QWidget *backupPage = page(), *restorePage = page(), *imagePage = page(), *imageRestorePage = page();
    QPushButton* toFile = new QPushButton(&holder);
    QPushButton* toPartition = new QPushButton(&holder);
    KeyBackupPages* keys = new KeyBackupPages(area, backupPage, restorePage);
    // toFile and toPartition are the start buttons of the two image directions; the second-press
    // test clicks them.
    PartitionImagePages* images = new PartitionImagePages(area, imagePage, imageRestorePage, toFile, toPartition);
    QString drive;
};

TEST_F(PartitionPagesAlone, AChosenDriveFileIsTakenAndAnOpenOneOnlyOnceItIsClosed)
{
    QLabel* field = on<QLabel>(backupPage, "elQuorBackup");
    QPushButton* backup = on<QPushButton>(backupPage, "btnBackupHeader");
    chosenFile = drive;
    // The file sits in no slot yet, so the pick goes through without a question.
    keys->btnSelectQuorFileBackupClick();
    EXPECT_EQ(field->text(), drive);
    EXPECT_TRUE(backup->isEnabled());
    EXPECT_TRUE(told.isEmpty());

    // Open in slot 2: asked; the engine refuses the close (the road tells it), the field and the
    // button are emptied.
    services.slotService.Edit(2).Letter = "G";
    // Slot 2 holds drive under letter G while slot 5 is selected. Closing G answers 5, so the
    // engine's text for error 5 follows the question.
    services.slotService.Edit(2).Path = drive.toStdString();
    services.slotService.SetSelectedSlot(5);
    services.openClose->unmountResults["G"] = { 5 };
    keys->btnSelectQuorFileBackupClick();
    EXPECT_EQ(told, (QStringList { "question: Die Datei ist zur Zeit als Laufwerk G aktiv.Das Laufwerk muss für diesen "
                                        "Vorgang geschlossen werden!\r\nSoll versucht werden, das Laufwerk zu schließen? ",
                             "error: Es ist der folgende Fehler aufgetreten:\r\n\r\n" + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(5)) }));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(backup->isEnabled());
    EXPECT_EQ(services.slotService.SelectedSlot(), 5) << "the selection is the user's again";

    told.clear();
    // The same file picked for the restore page: this time the close goes through and the slot log
    // records it. The selection returns to 5, and the field and button take the file.
    keys->btnSelectQuorFileRestoreClick();
    EXPECT_TRUE(told.contains("close slot 2"));
    EXPECT_EQ(services.slotService.SelectedSlot(), 5);
    EXPECT_EQ(on<QLabel>(restorePage, "elQuorRestore")->text(), drive);
    EXPECT_TRUE(on<QPushButton>(restorePage, "btnRestoreHeader")->isEnabled());

    // A cancelled picker changes nothing.
    chosenFile.clear();
    // Returns false, because the empty chosenFile makes the dialog reject.
    EXPECT_FALSE(area.ChooseDriveFileForPage(field, backup, QString()));
}

TEST_F(PartitionPagesAlone, TheBackupRefusesWhatWouldLoseTheDrive)
{
    QLabel* field = on<QLabel>(backupPage, "elQuorBackup");
    QLineEdit* name = on<QLineEdit>(backupPage, "edtNewBackupfile");
    const QString other = QString::fromStdString(root.sub("Andere.vmq"));
    struct Case {
        QString drive, backup;
        QString told;
        bool nameCleared = false;
    };
    // The cases in order: no drive chosen, no backup name, a backup name equal to the drive itself
    // (the page then clears the name field), and a backup name that is a file loaded as drive H.
    const Case cases[] = {
        { QString(), "x.vmb", "error: Sie müssen zunächst eine Quor Datei auswählen" },
        { drive, QString(), "error: Sie müssen eine Bezeichnung für die Sicherung angeben" },
        { drive, drive, "error: Bitte wählen Sie einen anderen Dateinamen aus!", true },
        { drive, other, "error: Die Datei ist als Laufwerk H geladen.!" },
    };
    // Slot 1 holds other under letter H, the letter the last case's message names.
    services.slotService.Edit(1).Letter = "H";
    services.slotService.Edit(1).Path = other.toStdString();
    for (const Case& c : cases) {
        told.clear();
        field->setText(c.drive);
        name->setText(c.backup);
        keys->btnBackupHeaderClick();
        EXPECT_EQ(told, QStringList { c.told }) << c.backup.toStdString();
        // The name field ends empty where the case gave no name or where the page clears it.
        EXPECT_EQ(name->text().isEmpty(), c.backup.isEmpty() || c.nameCleared) << c.backup.toStdString();
    }
    // No refusal reached the engine, so its call log stays empty.
    EXPECT_TRUE(engine.calls.empty());
}

// "nicht empfohlen" beside the box that ignores version and ID errors shows white on red.
TEST_F(PartitionPagesAlone, TheRestoresWarningShowsWhiteOnRed)
{
    // Takes the last label whose text contains the phrase.
    QLabel* warning = nullptr;
    for (QLabel* label : restorePage->findChildren<QLabel*>())
        if (label->text().contains("nicht empfohlen"))
            warning = label;
    ASSERT_NE(warning, nullptr);
    // Shown with events processed, so the label is laid out and painted before the shot and the
    // colour check read it.
    holder.show();
    QApplication::processEvents();
    vmqtest::saveShot(*warning, "restore-warning");
    EXPECT_TRUE(vmqtest::showsWhiteOnRed(*warning));
}

// The restore as the engine describes the drive and its backup: each refusal with its text,
// and the restore itself only after every check passed.
TEST_F(PartitionPagesAlone, TheRestoreFollowsWhatTheEngineSaysOfDriveAndBackup)
{
    // Each case sets the engine's Volume answers for drive and backup and, where given, the ID
    // property of each; a null ID sets none.
    const std::string file = drive.toStdString(), backup = root.sub("Daten.vmb");
    on<QLabel>(restorePage, "elQuorRestore")->setText(drive);
    on<QLineEdit>(restorePage, "edtExistingBackup")->setText(QString::fromStdString(backup));
    // The confirmation every case answers yes to before the checks run.
    const QString question = "Velmorande Quor Warnung/Frage: Das Laufwerk und alle darin enthaltenen Daten können durch diese Aktion unbrauchbar "
                             "werden.\r\nSind Sie sicher, dass Sie die aktuellen Parameter des Laufwerkes ersetzen möchten?";
    const QString stopped = "\r\n\r\nWiederherstellung abgebrochen!";
    const QString failed = "error: Beim Wiederherstellen ist ein Fehler aufgetreten!";
    // How the fake engine logs the one restore call, with 0 as its last argument.
    const std::string restored = "RestoreKey(" + file + "," + backup + ",0)";
    using Volume = FakeDriveEngine::Volume;
    struct Case {
        const char* what;
        Volume drive, backup;
        const char *driveId, *backupId;
        int32_t restoreResult;
        QStringList told;
        std::vector<std::string> restores;
    } cases[] = {
        { "the drive held by another process", { 4, -99, 0 }, { 0, 0, 6 }, "A", "A", 0,
            { question, "error: Das wird durch einen anderen Prozess blockiert. Eventuell ist die Datei geladen." + stopped,
                failed }, {} },
        { "an unknown drive version", { 4, 0, 0 }, { 0, 0, 6 }, "A", "A", 0,
            { question, "error: Die Version des Ziellaufwerks kann nicht bestimmt werden." + stopped, failed }, {} },
        { "versions that differ", { 0, 0, 6 }, { 0, 0, 5 }, "A", "A", 0,
            { question, "error: Die Version der Quor Laufwerke kann nicht bestimmt werden." + stopped, failed }, {} },
        { "IDs that differ", { 0, 0, 6 }, { 0, 0, 6 }, "A", "B", 0,
            { question, "error: Original und Backup Datei haben unterschiedliche IDs." + stopped, failed }, {} },
        { "IDs equal but for case", { 0, 0, 6 }, { 0, 0, 6 }, "id-a", "ID-A", 0,
            { question, "info: Wiederherstellung erfolgreich" }, { restored } },
        { "a drive of version 2 without ID", { 0, 0, 2 }, { 0, 0, 2 }, nullptr, nullptr, 0,
            { question, "info: Wiederherstellung erfolgreich" }, { restored } },
        { "the engine refuses the restore", { 0, 0, 6 }, { 0, 0, 6 }, "A", "A", 5, { question, failed }, { restored } },
    };
    // The first four cases refuse with the question, then the reason plus stopped, then failed.
    // IDs equal but for case, and version 2 without IDs, restore. An engine result of 5 is
    // reported as failed after the call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls, properties and volumes are reset for each case, so IDs from one case cannot carry
        // into the next.
        engine.calls.clear();
        engine.properties.clear();
        engine.volumes = { { file, c.drive }, { backup, c.backup } };
        if (c.driveId)
            engine.properties[{ file, "ID" }] = c.driveId;
        if (c.backupId)
            engine.properties[{ backup, "ID" }] = c.backupId;
        // RestoreKey's result; only the last case sets it nonzero.
        engine.results["RestoreKey"] = c.restoreResult;
        told.clear();
        keys->btnRestoreHeaderClick();
        EXPECT_EQ(told, c.told);
        // RestoreKey is called in exactly the three cases that pass every check.
        EXPECT_EQ(engine.CallsOf("RestoreKey"), c.restores);
    }
}

TEST_F(PartitionPagesAlone, AnImageOverTheDiskOfItsOwnPartitionIsRefused)
{
    ::mkdir(root.sub("disks").c_str(), 0755);
    const std::string disk = root.sub("disks/a.img");
    std::ofstream(disk) << "disk";
    // The scripted selector picks Partition1, whose record the page now holds.
    images->btnPartionsSelectClick();
    ASSERT_EQ(on<QLabel>(imagePage, "lblPartition")->text(), "\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(images->PartitionRecord().Size, kPartitionSize);

    on<QLineEdit>(imagePage, "edtPartitionBackup")->setText(QString::fromStdString(disk));
    // Writing the image to a.img is refused with the same text as a backup named like its drive.
    images->btnFromPartitionToFileClick();
    EXPECT_EQ(told, QStringList { "error: Bitte wählen Sie einen anderen Dateinamen aus!" });
    std::ifstream in(disk);
    // a.img still reads "disk": the refusal came before anything was written.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "disk");
}

// A second press of the start button, arriving while the first image run reports its progress,
// finds the page's buttons and ways off it disabled.
TEST_F(PartitionPagesAlone, ASecondPressWhileAnImageIsWrittenStartsNoSecondRun)
{
    // Both directions need a chosen partition and an existing image file named on both pages.
    images->btnPartionsSelectClick();
    ASSERT_EQ(on<QLabel>(imagePage, "lblPartition")->text(), "\\Device\\Harddisk0\\Partition1");
    std::ofstream(root.sub("Abbild.vmp")).close();
    on<QLineEdit>(imagePage, "edtPartitionBackup")->setText(QString::fromStdString(root.sub("Abbild.vmp")));
    on<QLineEdit>(imageRestorePage, "edtExistingPartitionFile")->setText(QString::fromStdString(root.sub("Abbild.vmp")));
    // While the engine reports progress, EnginePressedAgain::Run is called with the progress
    // callback; its other arguments are empty or zero.
    engine.duringProgress = [](vmq::EngineProgressCallback progress) {
        (void)EnginePressedAgain::Run("", "", progress, 0, 0, 0, 0, 0, 0);
    };
    auto* cancel = on<QPushButton>(imagePage, "btnCancelPartitionOperation");
    auto* select = on<QPushButton>(imagePage, "btnPartionsSelect");
    struct Case {
        const char* what;
        QPushButton* start;
    } cases[] = { { "to file", toFile }, { "to partition", toPartition } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The restore direction needs its own button clicked before the start button.
        if (c.start == toPartition)
            images->btnPartitionToRestoreClick();
        // Watches four buttons in this order: this start, the other start, select and cancel.
        EnginePressedAgain::Prepare(c.start, { c.start, c.start == toFile ? toPartition : toFile, select, cancel });
        c.start->click();
        // One run and no nested one: the second press started nothing.
        EXPECT_EQ(EnginePressedAgain::runs, 1);
        EXPECT_EQ(EnginePressedAgain::nested, 0);
        // During the run only cancel is enabled.
        EXPECT_EQ(EnginePressedAgain::enabledDuring, (std::vector<bool> { false, false, false, true }));
        // Afterwards everything works again.
        EXPECT_TRUE(c.start->isEnabled());
        EXPECT_TRUE(select->isEnabled());
        EXPECT_TRUE(cancel->isHidden());
    }
}

// The wizard's target: the partition chosen goes out to whoever asked, nothing is opened.
TEST_F(PartitionPagesAlone, TheChosenTargetPartitionGoesOutBySignal)
{
    // Collects the device path of each record the signal sends.
    std::vector<std::string> chosen;
    QObject::connect(&area, &PartitionsArea::targetPartitionChosen,
        [&](const vmq::TTreeData& data) { chosen.push_back(data.DevicePath); });
    // Goes through the scripted selector, which picks Partition1.
    area.ChooseTargetPartition();
    EXPECT_EQ(chosen, std::vector<std::string> { "\\Device\\Harddisk0\\Partition1" });
    // The open/close service recorded no mount: choosing a target opens nothing.
    EXPECT_TRUE(services.openClose->mounts.empty());
}
