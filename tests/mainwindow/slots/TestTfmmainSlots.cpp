/*
 * Tests the main window's drive slots over a fake engine and a temporary system root. At start,
 * the drives the engine lists are taken into slots, and a failed list fills none. Letters given to
 * folders through DriveLetters, or kept as Network keys in the current-user registry, are left out
 * of the letter combos. The tests also cover selecting a slot, which shows or hides the drive
 * tools, and the write-protection checks on folders and letters. The driveFolder helper marks a
 * letter as taken before the window is created.
 */
#include "TfmmainFixture.h"
#include "mainwindow/frame/SystemTray.h"

#include "mainwindow/services/DriveChecks.h"
#include "mainwindow/slots/DriveSlots.h"

#include "platform/DriveLetters.h"
#include "platform/RegistryHive.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace vmqtest;

class TfmmainSlots : public TfmmainFixture {
protected:
    // Makes drives/<letter> under the root and assigns the letter to it, so the window sees that
    // letter as used; EXPECT is used because gtest's ASSERT macros only work in functions
    // returning void.
    std::string driveFolder(char letter)
    {
        const std::string folder = root.sub(std::string("drives/") + letter);
        QDir().mkpath(QString::fromStdString(folder));
        EXPECT_TRUE(vmq::DriveLetters::assign(letter, folder));
        return folder;
    }
};

TEST_F(TfmmainSlots, DrivesOpenInTheEngineAreTakenOverAtStart)
{
    driveFolder('E');
    driveFolder('F');
    fakeEngine().mounted = { { 'E', u"\\??\\/home/u/Büro.vmq" }, { 'F', u"\\??\\UNC\\srv\\share\\b.vmq" } };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "E");
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, "/home/u/Büro.vmq");
    // The label is the file name without its extension.
    EXPECT_EQ(w.SlotsArea().Slots()[0].VolumeLabel, "Büro");
    EXPECT_FALSE(w.SlotsArea().Slots()[0].ReadOnly);
    EXPECT_EQ(w.SlotsArea().Slots()[1].Letter, "F");
    EXPECT_EQ(w.SlotsArea().Slots()[1].Path, "\\\\srv\\share\\b.vmq");
    EXPECT_TRUE(w.SlotsArea().Slots()[2].IsFree());
    EXPECT_TRUE(w.findChild<DriveSlots*>()->EngineHadLetter('E'));
    EXPECT_EQ(child<QPushButton>(w, "indiActiveDrives")->text(), "2");
    EXPECT_FALSE(child<QPushButton>(w, "btnAlleSchlieszen")->isHidden());
    EXPECT_TRUE(slotInfo(w, 0)->text().contains("/home/u/Büro.vmq"));
    EXPECT_TRUE(slotInfo(w, 0)->text().contains("<b>E:</b>"));
    // The lookup by letter ignores case: "f" finds F in slot 1.
    EXPECT_EQ(w.SlotsArea().Slots().SlotIndexOfLetter("f"), 1);
    // Taken letters are not offered; D is the first free one and cbDrives offers the last.
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->itemText(0), "D:");
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->findText("E:"), -1);
    EXPECT_EQ(child<QComboBox>(w, "cbDrives")->currentText(), "Z:");
    EXPECT_EQ(w.SlotsArea().LastFreeLetter(), "Z");
    w.UpdateTrayIcon();
    // With two drives open the tray shows icon 2, against 0 when nothing is open.
    EXPECT_EQ(w.Tray().TrayIconIndex(), 2);
}

TEST_F(TfmmainSlots, AFailedListFillsNoSlot)
{
    fakeEngine().mounted = { { 'E', u"\\??\\/a.vmq" } };
    // A nonzero list result makes the window ignore the mounted entries set just above.
    fakeEngine().mountedResult = 6;
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.SlotsArea().Slots().FirstFreeSlot(), 0);
    EXPECT_EQ(child<QPushButton>(w, "indiActiveDrives")->text(), "0");
    EXPECT_TRUE(child<QPushButton>(w, "btnAlleSchlieszen")->isHidden());
    w.UpdateTrayIcon();
    EXPECT_EQ(w.Tray().TrayIconIndex(), 0);
}

TEST_F(TfmmainSlots, RememberedNetworkLettersAndUsedLettersAreNeverOffered)
{
    driveFolder('D');
    vmq::RegistryHive hkcu(vmq::RegistryRoot::CurrentUser);
    // An empty Network\G key in the current-user hive counts as a remembered network letter.
    hkcu.createKey("Network\\G");
    ASSERT_TRUE(hkcu.save());
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->findText("D:"), -1);
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->findText("G:"), -1);
    // D is taken by its folder and G by the registry, so E comes first; C is never offered.
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->itemText(0), "E:");
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->findText("C:"), -1);
}

TEST_F(TfmmainSlots, WithEveryLetterTakenNothingIsOffered)
{
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        driveFolder(letter);
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // With D to Z all assigned, both combos are empty and there is no last free letter.
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->count(), 0);
    EXPECT_EQ(child<QComboBox>(w, "cbDrives")->count(), 0);
    EXPECT_TRUE(w.SlotsArea().LastFreeLetter().isEmpty());
}

TEST_F(TfmmainSlots, ClickingAnOpenSlotShowsItsDriveTools)
{
    driveFolder('E');
    fakeEngine().mounted = { { 'E', u"\\??\\/home/u/a.vmq" } };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.SlotsArea().SelectSlot(0);
    EXPECT_EQ(w.SlotsArea().SelectedSlot(), 0);
    EXPECT_FALSE(child<QFrame>(w, "pnlAdditionalDriveTools")->isHidden());
    EXPECT_EQ(child<QLabel>(w, "Traegerdatei")->text(), "/home/u/a.vmq");
    EXPECT_EQ(child<QLabel>(w, "lblDriveletter")->text(), "E");
    // A free slot releases its button and hides the tools again.
    slotButton(w, 3)->setChecked(true);
    w.findChild<DriveSlots*>()->DrivesButtonClick(3);
    EXPECT_EQ(w.SlotsArea().SelectedSlot(), -1);
    EXPECT_FALSE(slotButton(w, 3)->isChecked());
    EXPECT_TRUE(child<QFrame>(w, "pnlAdditionalDriveTools")->isHidden());
}

TEST_F(TfmmainSlots, AWriteProtectedRootIsShownReadOnly)
{
    const std::string folder = root.sub("missing-root"); // a root that cannot take check.tmp
    EXPECT_TRUE(vmq::IsFolderWriteProtected(folder));
    const std::string writable = driveFolder('H');
    EXPECT_FALSE(vmq::IsFolderWriteProtected(writable));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(writable + "/check.tmp")));
    // A check file left behind is removed by the test itself.
    QFile(QString::fromStdString(writable + "/check.tmp")).open(QIODevice::WriteOnly);
    // H was assigned to the writable folder, so the letter check writes and then deletes check.tmp
    // there, which also removes the copy made just above.
    EXPECT_FALSE(vmq::IsDriveWriteProtected('H'));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(writable + "/check.tmp")));
}
