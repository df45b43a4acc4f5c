/*
 * Checks how PartitionTree turns a PartitionSource's answers into disk roots with partition
 * children, and how TfmPartitionSelector shows and offers them. TableSource answers from maps
 * keyed by (disk, partition) and by volume number, and records every pair it was asked, so a test
 * can trace the scan's loops. The tree tests read node text (HTML with an image index), record
 * fields, the system and too-large marks, Choosable and the default selection. The form tests set
 * the source, both drives-only switches and the scan options before ScanPartitions, then click
 * through the tree. The last test lays out kernel views so RunningSystem reports the machine's own
 * disks.
 */
#include "FakeKernelViews.h"
#include "RecordedHelp.h"
#include "core/HelpFile.h"
#include "core/VMQEngine.h"
#include "mainwindow/partitions/PartitionTree.h"
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "support/Screenshot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <cstring>
#include <map>
#include <set>

using vmq::PartitionNode;
using vmq::PartitionTree;
using vmq::TTreeData;

namespace {

// One GiB in bytes; the sizes below are multiples of it.
constexpr int64_t GB = int64_t(1) << 30;

// A table of devices in place of the engine; records what it was asked.
class TableSource : public vmq::PartitionSource {
public:
    // One engine answer: a nonzero result is returned as is with nothing filled; otherwise the
    // other fields are copied out.
    struct Device {
        int32_t result = 0;
        int64_t size = 0;
        uint8_t removable = 0;
        std::string letters; // "0": a partition without letter
        uint8_t type = 0x07;
    };
    // Entries keyed by (disk, partition); partition 0 is the disk as a whole.
    std::map<std::pair<int, int>, Device> devices;
    // Online volumes by number, asked only in the volume pass.
    std::map<int, Device> volumes;
    // Device paths that TryFindVolumeOffset accepts as drives.
    std::set<std::string> drives;
    // The default limit, 64 * 1024 GiB = 64 TiB, lies above every size here; tests lower it to
    // mark partitions too large.
    int64_t limit = 64 * 1024 * GB;
    // Every (disk, partition) asked, in order, misses included.
    std::vector<std::pair<int, int>> asked;

    int32_t ResolveSymlink(int disk, int partition, int64_t& size, uint8_t* media, char* letters, uint8_t& type) override
    {
        // Recorded before the lookup, so asked also lists the pairs that ended a loop.
        asked.emplace_back(disk, partition);
        auto it = devices.find({ disk, partition });
        if (it == devices.end())
            return 4400;
        return fill(it->second, size, media, letters, type);
    }
    int32_t ResolveSymlinkVista(int volume, int64_t& size, uint8_t* media, char* letters, uint8_t& type) override
    {
        auto it = volumes.find(volume);
        if (it == volumes.end())
            return volume > 10 ? 0 : 4400; // size 0 ends the pass
        return fill(it->second, size, media, letters, type);
    }
    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override
    {
        // Offset 0 and version 5 for every path; the result is 0 only for a listed drive and 4
        // otherwise.
        offset = 0;
        version = 5;
        return drives.count(path) ? 0 : 4;
    }
    int32_t MaxAllowedVolumeSize(int64_t& size) override
    {
        size = limit;
        return 0;
    }
    // "Label" plus the letters, so D's node shows [LabelD].
    std::string VolumeLabel(const std::string& letters) override { return "Label" + letters; }
    // 5 GiB free for any letter, as the D node's Free field shows.
    int64_t FreeBytesOfLetter(char) override { return 5 * GB; }
    // Where a test laid out a machine's kernel views; none: the table names no machine device.
    std::string procFolder, sysFolder;
    std::unique_ptr<vmq::RunningSystemDevices> RunningSystem() override
    {
        // With no procFolder there is no running-system view, so nothing is marked from the
        // kernel.
        return procFolder.empty() ? nullptr : std::make_unique<vmq::RunningSystemDevices>(procFolder, sysFolder);
    }

private:
    static int32_t fill(const Device& d, int64_t& size, uint8_t* media, char* letters, uint8_t& type)
    {
        // Returns the error before touching any out-parameter.
        if (d.result != 0)
            return d.result;
        size = d.size;
        media[0] = d.removable;
        // Copies at most 4 letter bytes and writes no terminator, so the caller's buffer must
        // arrive zeroed; "DF" copies 2.
        std::memcpy(letters, d.letters.data(), std::min<size_t>(d.letters.size(), 4));
        type = d.type;
        return 0;
    }
};

// One fixed disk with C and D, one stick with E: the example of the selector.
TableSource exampleMachine()
{
    // Disk 0 is 500 GiB with C (100) and D (400). Disk 1 is a removable 16 GiB disk whose
    // partition E is itself not flagged removable.
    TableSource s;
    s.devices[{ 0, 0 }] = { 0, 500 * GB, 0, "", 0 };
    s.devices[{ 0, 1 }] = { 0, 100 * GB, 0, "C", 0x07 };
    s.devices[{ 0, 2 }] = { 0, 400 * GB, 0, "D", 0x07 };
    s.devices[{ 1, 0 }] = { 0, 16 * GB, 1, "", 0 };
    s.devices[{ 1, 1 }] = { 0, 16 * GB, 0, "E", 0x0C };
    return s;
}

vmq::PartitionScanOptions everything()
{
    vmq::PartitionScanOptions o;
    o.drivesOnlyShown = false;
    o.systemRoot = "C:\\";
    return o;
}

} // namespace

TEST(PartitionTree, ListsDisksWithTheirPartitionsAndCountsFixedDisksOnly)
{
    TableSource s = exampleMachine();
    PartitionTree tree;
    tree.Scan(s, everything());
    // Two roots: disk 1's loop ends at its missing partition 1, and every higher disk number
    // misses at partition 0.
    ASSERT_EQ(tree.Roots().size(), 2u);
    const PartitionNode& disk = tree.Roots()[0];
    // idx:1 marks a fixed disk and idx:8 a removable one, each numbered within its kind.
    EXPECT_EQ(disk.text, "<IMG src=\"idx:1\"><b>Festplatte 1</b>");
    EXPECT_EQ(disk.data.DevicePath, "\\Device\\Harddisk0\\Partition0");
    ASSERT_EQ(disk.children.size(), 2u);
    EXPECT_EQ(disk.children[1].text,
        "<IMG src=\"idx:7\"><b> D:\\</b> [LabelD] <B><FONT color=\"#008080\">"
            + QString::fromStdString(vmq::TVMQEngine::PartitionTypeName(0x07)) + "</FONT></B>");
    EXPECT_EQ(disk.children[1].data.Free, 5 * GB);
    const PartitionNode& stick = tree.Roots()[1];
    EXPECT_EQ(stick.text, "<IMG src=\"idx:8\"><b>Wechsellaufwerk 1 </b>");
    ASSERT_EQ(stick.children.size(), 1u);
    // A partition takes its disk's kind and removable flag, whatever the engine says of it.
    EXPECT_EQ(stick.children[0].data.Kind, "Wechsellaufwerk");
    EXPECT_EQ(stick.children[0].data.Removable, 1);
    EXPECT_EQ(stick.children[0].data.Letters, "E");
    // With no drive anywhere, the selection is the first root and no child.
    EXPECT_EQ(tree.SelectedRoot(), 0);
    EXPECT_EQ(tree.SelectedChild(), -1);
}

TEST(PartitionTree, LoopsEndOnNoDeviceAndSizeZeroAndSkipOtherErrors)
{
    // Disk 0's loop: partition 1's error 21 is skipped and partition 2 is kept. Partition 3's size
    // 0 ends the disk, so partition 4 is never asked.
    TableSource s;
    s.devices[{ 0, 0 }] = { 0, 10 * GB, 0, "", 0 };
    s.devices[{ 0, 1 }] = { 21, 0, 0, "", 0 }; // an error skips the partition
    s.devices[{ 0, 2 }] = { 0, 1 * GB, 0, "0", 0x83 };
    s.devices[{ 0, 3 }] = { 0, 0, 0, "", 0 }; // size 0 ends the disk
    s.devices[{ 0, 4 }] = { 0, 1 * GB, 0, "F", 0x83 };
    s.devices[{ 1, 0 }] = { 0, 2 * GB, 0, "", 0 };
    PartitionTree tree;
    tree.Scan(s, everything());
    ASSERT_EQ(tree.Roots().size(), 2u);
    ASSERT_EQ(tree.Roots()[0].children.size(), 1u);
    const TTreeData& inactive = tree.Roots()[0].children[0].data;
    // The letter "0" becomes "-", with the not-active label, the idx:3 image and no letter root.
    EXPECT_EQ(inactive.Letters, "-");
    EXPECT_EQ(inactive.Label, "Nicht aktiv/nicht geladen");
    EXPECT_TRUE(tree.Roots()[0].children[0].text.startsWith("<IMG src=\"idx:3\">Inaktive Partition"));
    EXPECT_TRUE(vmq::LetterRootOf(inactive).isEmpty());
    // Every disk number up to 64 is asked; a missing one ends only its own partitions.
    std::vector<std::pair<int, int>> expected { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 0 }, { 1, 1 } };
    // Disk 1 ends at its missing partition 1. Disks 2 to 64 are asked only for partition 0, which
    // is missing too.
    for (int disk = 2; disk <= 64; ++disk)
        expected.emplace_back(disk, 0);
    EXPECT_EQ(s.asked, expected);
}

TEST(PartitionTree, MarksSystemAndTooLargePartitionsAndRefusesThem)
{
    TableSource s = exampleMachine();
    // With the limit at 200 GiB, D (400 GiB) is too large. C is the system partition from
    // systemRoot. Both carry the blue idx:5 mark.
    s.limit = 200 * GB;
    PartitionTree tree;
    tree.Scan(s, everything());
    const auto& disk = tree.Roots()[0];
    const PartitionNode& c = disk.children[0];
    const PartitionNode& d = disk.children[1];
    EXPECT_EQ(c.data.SystemPartition, 1);
    EXPECT_EQ(c.text, "<IMG src=\"idx:5\"><FONT color=\"#0000FF\"> C:\\ ist <b>Systempartition</font></b>");
    EXPECT_EQ(d.data.TooLarge, 1);
    EXPECT_EQ(d.text, "<IMG src=\"idx:5\"><FONT color=\"#0000FF\"><b>Partition zu groß</font></b>");
    struct Case {
        const PartitionNode* node;
        int level;
        bool drivesOnly, sizeCheck, choosable;
    };
    // The cases show Choosable(node, level, drivesOnly, sizeCheck): the system partition never; D
    // only with the size check off; E unless only drives may be chosen; a disk with partitions at
    // level 0 not.
    const Case cases[] = {
        { &c, 1, false, true, false },
        { &d, 1, false, true, false },
        { &d, 1, false, false, true },
        { &tree.Roots()[1].children[0], 1, false, true, true },
        { &tree.Roots()[1].children[0], 1, true, true, false }, // no drive on it
        { &disk, 0, false, true, false },                        // a disk with partitions
    };
    for (const Case& k : cases)
        EXPECT_EQ(PartitionTree::Choosable(*k.node, k.level, k.drivesOnly, k.sizeCheck), k.choosable)
            << k.node->data.DevicePath << " " << k.drivesOnly << k.sizeCheck;
}

TEST(PartitionTree, DrivesOnlyDropsDisksWithoutDrivesAndSelectsTheLastDrive)
{
    TableSource s = exampleMachine();
    // This stick has no partitions, so its partition 0 is the listed drive.
    s.devices[{ 2, 0 }] = { 0, 8 * GB, 1, "", 0 }; // a stick that is a drive as a whole
    s.drives = { "\\Device\\Harddisk1\\Partition1", "\\Device\\Harddisk2\\Partition0", "\\Device\\Harddisk0\\Partition0" };
    vmq::PartitionScanOptions o = everything();
    o.drivesOnlyShown = true;
    PartitionTree tree;
    tree.Scan(s, o);
    // Two roots remain, disk 1 and disk 2; disk 0 is not among them although its partition 0 is
    // listed.
    ASSERT_EQ(tree.Roots().size(), 2u);
    EXPECT_EQ(tree.Roots()[0].data.DevicePath, "\\Device\\Harddisk1\\Partition0");
    ASSERT_EQ(tree.Roots()[0].children.size(), 1u);
    // Only the first 70 characters are compared, because the type colour and name follow.
    EXPECT_EQ(tree.Roots()[0].children[0].text.left(70),
        QString("<IMG src=\"idx:4\"><FONT color=\"#0000FF\"><b> E :\\</b></font> [LabelE] <B><FONT color=\"").left(70));
    EXPECT_EQ(tree.Roots()[1].data.IsDrive, 1);
    EXPECT_TRUE(tree.Roots()[1].text.startsWith("<IMG src=\"idx:4\">"));
    // The selection rests on root 0, child 0: E's entry.
    EXPECT_EQ(tree.SelectedRoot(), 0);
    EXPECT_EQ(tree.SelectedChild(), 0);
}

TEST(PartitionTree, VolumesPassFromProductTwelveOn)
{
    TableSource s = exampleMachine();
    // Volumes 1 and 2 exist; volume 3 is missing and gives 4400.
    s.volumes[1] = { 0, 100 * GB, 0, "C", 0x07 };
    s.volumes[2] = { 0, 400 * GB, 0, "0", 0x07 };
    vmq::PartitionScanOptions o = everything();
    o.systemPartitionMark = false;
    PartitionTree older;
    older.Scan(s, o);
    // Without productIndex 12, no volume root is added.
    EXPECT_EQ(older.Roots().size(), 2u);
    o.productIndex = 12;
    PartitionTree tree;
    tree.Scan(s, o);
    ASSERT_EQ(tree.Roots().size(), 3u);
    const PartitionNode& root = tree.Roots()[2];
    EXPECT_EQ(root.text, "<b>Partitionen online</b>");
    // The volume root has no record of its own.
    EXPECT_FALSE(root.hasRecord);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].data.DevicePath, "\\Device\\HarddiskVolume1");
    // Volume 2's letter "0" becomes "-", as it does for partitions.
    EXPECT_EQ(root.children[1].data.Letters, "-");
}

TEST(PartitionTree, LabelsFromTheMediumAreShownAsText)
{
    class Hostile : public TableSource {
        std::string VolumeLabel(const std::string&) override { return "<b>x</b>"; }
    } s;
    s.devices = exampleMachine().devices;
    PartitionTree tree;
    tree.Scan(s, everything());
    // A label with markup is escaped before it goes into the node's HTML.
    EXPECT_TRUE(tree.Roots()[0].children[1].text.contains("[&lt;b&gt;x&lt;/b&gt;]"));
}

class PartitionSelectorForm : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    std::shared_ptr<TableSource> source = std::make_shared<TableSource>(exampleMachine());
    TfmPartitionSelector form;
    QTreeWidget* tree() { return form.findChild<QTreeWidget*>("tvPartitions"); }
    QPushButton* ok() { return form.findChild<QPushButton*>("btnOK"); }
    void scan(bool drivesOnly)
    {
        form.SetSource(source);
        form.SetDrivesOnlySelectable(drivesOnly);
        form.SetDrivesOnlyShown(drivesOnly);
        vmq::PartitionScanOptions o;
        o.systemRoot = "C:\\";
        form.SetScanOptions(o);
        form.ScanPartitions();
    }
    // A child of -1 selects the root itself.
    void select(int root, int child)
    {
        QTreeWidgetItem* item = tree()->topLevelItem(root);
        tree()->setCurrentItem(child < 0 ? item : item->child(child));
    }
};

TEST_F(PartitionSelectorForm, OkFollowsTheChoosableEntryAndGivesItsRecord)
{
    scan(false);
    EXPECT_EQ(tree()->topLevelItemCount(), 2);
    select(0, 0); // the system partition
    EXPECT_FALSE(ok()->isEnabled());
    // D is choosable: OK is enabled, and the labels show its letter and kind.
    select(0, 1);
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(form.findChild<QLabel*>("lbllaufwerk")->text(), "D");
    EXPECT_EQ(form.findChild<QLabel*>("lbltyp")->text(), "Festplatte");
    // A disk with partitions cannot be chosen, but its device path still shows.
    select(0, -1);
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_EQ(form.findChild<QLabel*>("lbldevice")->text(), "\\Device\\Harddisk0\\Partition0");
    select(1, 0);
    TTreeData chosen;
    // GetSelection gives the current record: E, removable like its disk.
    ASSERT_TRUE(form.GetSelection(chosen));
    EXPECT_EQ(chosen.DevicePath, "\\Device\\Harddisk1\\Partition1");
    EXPECT_EQ(chosen.Removable, 1);
}

TEST_F(PartitionSelectorForm, LetterClickCallsBackOnlyForALetter)
{
    // With D unlettered, the letter click opens nothing for it or for a disk, only E:\\.
    source->devices[{ 0, 2 }].letters = "0";
    QStringList opened;
    form.SetFileManagerCallback([&](const QString& path) { opened << path; });
    scan(false);
    select(0, 1); // inactive
    form.lblLaufwerkClick();
    select(0, -1); // a disk: no letter label
    form.lblLaufwerkClick();
    select(1, 0);
    form.lblLaufwerkClick();
    EXPECT_EQ(opened, QStringList { "E:\\" });
}

TEST_F(PartitionSelectorForm, WithoutEngineTheFormClosesAndCancelLeavesTheRecord)
{
    // With no source, the scan rejects the shown form, and GetSelection returns false without
    // writing the record.
    form.SetSource(nullptr);
    form.show();
    form.ScanPartitions();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    TTreeData record;
    record.DevicePath = "kept";
    EXPECT_FALSE(form.GetSelection(record));
    EXPECT_EQ(record.DevicePath, "kept");
}

TEST_F(PartitionSelectorForm, DrivesOnlyShowsNothingWithoutDrives)
{
    scan(true);
    // With only drives allowed and no drives listed, there are no roots and OK is disabled.
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(ok()->isEnabled());
    // Once Partition2 is a drive, a refresh shows disk 0 alone with that partition current.
    source->drives = { "\\Device\\Harddisk0\\Partition2" };
    form.btnRefreshClick();
    QApplication::processEvents();
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(tree()->currentItem(), tree()->topLevelItem(0)->child(0));
}

TEST_F(PartitionSelectorForm, HelpOpensTheSelectorsPage)
{
    // Help files are recorded under root's Hilfe folder; btn2 opens page 24561.
    vmqtest::RecordedHelp help(QString::fromStdString(root.sub("Hilfe")), { "24561" });
    auto* button = form.findChild<QPushButton*>("btn2");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(help.opened, QStringList({ "24561.html" }));
}

TEST_F(PartitionSelectorForm, APartitionWithSeveralLettersIsLabelledWithThem)
{
    // With two letters, both labels and the node show "DF" in place of a volume label.
    source->devices[{ 0, 2 }].letters = "DF";
    scan(false);
    select(0, 1);
    EXPECT_EQ(form.findChild<QLabel*>("lblbezeichnung")->text(), "DF");
    EXPECT_EQ(form.findChild<QLabel*>("lbllaufwerk")->text(), "DF");
    EXPECT_TRUE(tree()->topLevelItem(0)->child(1)->text(0).startsWith("<IMG src=\"idx:7\"><b> DF:\\</b> [DF]"));
    // One letter still takes the volume's own label.
    select(0, 0);
    EXPECT_EQ(form.findChild<QLabel*>("lblbezeichnung")->text(), "LabelC");
    select(0, 1);
    form.show();
    vmqtest::saveShot(form, "partition_selector_letters");
}

// The machine's own disk: what holds the running system carries the system-partition mark and
// cannot be chosen, also without a letter; a partition beside it and a disk in other use stay
// choosable.
TEST_F(PartitionSelectorForm, TheDisksOfTheRunningSystemAreMarkedAndCannotBeChosen)
{
    // sda (8:0) has sda1 (8:1) and sda2 (8:2), and sdb (8:16) has sdb1 (8:17). vda (254:0) has 1
    // << 29 sectors, which is 256 GiB at 512 bytes a sector, the size of disk 2 below.
    vmqtest::FakeKernelViews kernel(root.sub("kernel"));
    kernel.disk("sda", 8, 0, 1 << 20, { "sda1", "sda2" });
    kernel.disk("sdb", 8, 16, 1 << 20, { "sdb1" });
    kernel.disk("vda", 254, 0, 1 << 29);
    // / is mounted from vda, /boot from sda1 and /mnt/stick from sdb1.
    kernel.mount("/", 254, 0, "/dev/vda");
    kernel.mount("/boot", 8, 1, "/dev/sda1");
    kernel.mount("/mnt/stick", 8, 17, "/dev/sdb1");
    // Disk 0 holds an unlettered 1 GiB partition and D. Disk 1 holds one unlettered partition.
    // Disk 2 is 256 GiB with no partitions.
    source->devices.clear();
    source->devices[{ 0, 0 }] = { 0, 500 * GB, 0, "", 0 };
    source->devices[{ 0, 1 }] = { 0, 1 * GB, 0, "0", 0x83 };
    source->devices[{ 0, 2 }] = { 0, 400 * GB, 0, "D", 0x07 };
    source->devices[{ 1, 0 }] = { 0, 16 * GB, 0, "", 0 };
    source->devices[{ 1, 1 }] = { 0, 16 * GB, 0, "0", 0x0C };
    source->devices[{ 2, 0 }] = { 0, 256 * GB, 0, "", 0 };
    source->volumes[1] = { 0, 1 * GB, 0, "0", 0x83 }; // the volume of sda1
    // With these folders set, RunningSystem reads the kernel views.
    source->procFolder = kernel.proc;
    source->sysFolder = kernel.sys;
    form.SetSource(source);
    form.SetDrivesOnlySelectable(false);
    form.SetDrivesOnlyShown(false);
    vmq::PartitionScanOptions o;
    // Product 12 adds the volume root, the fourth top-level item.
    o.productIndex = 12;
    form.SetScanOptions(o);
    form.ScanPartitions();

    // The same system mark exampleMachine's C gets, here with no system root set.
    const QString marked = "<IMG src=\"idx:5\"><FONT color=\"#0000FF\"> C:\\ ist <b>Systempartition</font></b>";
    ASSERT_EQ(tree()->topLevelItemCount(), 4);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), "<IMG src=\"idx:1\"><b>Festplatte 1</b>") << "the disk keeps its name";
    struct Case {
        int root, child;
        bool system;
    };
    const Case cases[] = {
        { 0, 0, true },  // /boot, without a letter
        { 0, 1, false }, // D beside it
        { 1, 0, false }, // a stick in use elsewhere
        { 2, -1, true }, // the disk of / without partitions: "Festplatte 3"
        { 3, 0, true },  // /boot again as a volume
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.root << "," << c.child);
        select(c.root, c.child);
        QTreeWidgetItem* item = tree()->currentItem();
        EXPECT_EQ(item->text(0) == marked, c.system) << item->text(0).toStdString();
        // OK follows the mark, so each marked entry is refused.
        EXPECT_EQ(ok()->isEnabled(), !c.system);
    }
}
