/*
 * Checks how the main window takes over the drives the engine already reports at start, which
 * drive letters it offers for opening, how picking a slot shows or hides the drive tools, and how
 * the write-protection probe behaves. Each test prepares used letters with driveFolder and the
 * fake engine's mounted list before FormCreate is called, because that call reads them. The
 * assertions read the window's slot table, combo boxes and labels directly.
 */
#include "TfmmainFixture.h"

#include "platform/DriveLetters.h"
#include "platform/RegistryHive.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace vmqtest;

class TfmmainSlots : public TfmmainFixture {
protected:
    // Creates drives/<letter> under the test's system root and assigns the letter to it, so the
    // window sees the letter as taken. It returns the folder so a test can probe or write into it.
    std::string driveFolder(char letter)
    {
        const std::string folder = root.sub(std::string("drives/") + letter);
        QDir().mkpath(QString::fromStdString(folder));
        vmq::DriveLetters::assign(letter, folder);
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
    EXPECT_EQ(w.FSlots[0].Letter, "E");
    EXPECT_EQ(w.FSlots[0].Path, "/home/u/Büro.vmq");
    EXPECT_EQ(w.FSlots[0].VolumeLabel, "Büro");
    EXPECT_FALSE(w.FSlots[0].ReadOnly);
    EXPECT_EQ(w.FSlots[1].Letter, "F");
    EXPECT_EQ(w.FSlots[1].Path, "\\\\srv\\share\\b.vmq");
    EXPECT_TRUE(w.FSlots[2].IsFree());
    // FEngineLetters is indexed by letter minus 'A', so E is bit 4.
    EXPECT_TRUE(w.FEngineLetters.test('E' - 'A'));
    EXPECT_EQ(w.indiActiveDrives->text(), "2");
    EXPECT_FALSE(w.btnAlleSchlieszen->isHidden());
    EXPECT_TRUE(w.hlbInfos[0]->text().contains("/home/u/Büro.vmq"));
    EXPECT_TRUE(w.hlbInfos[0]->text().contains("<b>E:</b>"));
    // The lookup takes a lower-case letter and still finds F in slot 1.
    EXPECT_EQ(w.SlotIndexOfLetter("f"), 1);
    // Taken letters are not offered; D is the first free one and cbDrives offers the last.
    EXPECT_EQ(w.cblwMount->itemText(0), "D:");
    EXPECT_EQ(w.cblwMount->findText("E:"), -1);
    // D is free, yet cbDrives shows Z, the same letter LastFreeLetter returns.
    EXPECT_EQ(w.cbDrives->currentText(), "Z:");
    EXPECT_EQ(w.LastFreeLetter(), "Z");
    w.UpdateTrayIcon();
    // With two drives open the tray shows icon 2; the failed-list test below expects 0 with none
    // open.
    EXPECT_EQ(w.TrayIconIndex(), 2);
}

TEST_F(TfmmainSlots, AFailedListFillsNoSlot)
{
    fakeEngine().mounted = { { 'E', u"\\??\\/a.vmq" } };
    // A listing result of 6 counts as a failed list, so the E reported above must not reach any
    // slot.
    fakeEngine().mountedResult = 6;
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.FirstFreeSlot(), 0);
    EXPECT_EQ(w.indiActiveDrives->text(), "0");
    EXPECT_TRUE(w.btnAlleSchlieszen->isHidden());
    w.UpdateTrayIcon();
    EXPECT_EQ(w.TrayIconIndex(), 0);
}

TEST_F(TfmmainSlots, RememberedNetworkLettersAndUsedLettersAreNeverOffered)
{
    driveFolder('D');
    vmq::RegistryHive hkcu(vmq::RegistryRoot::CurrentUser);
    // A key under Network in the user's hive marks G as a remembered network letter; save is
    // needed so the window finds it when it reads the hive.
    hkcu.createKey("Network\\G");
    ASSERT_TRUE(hkcu.save());
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.cblwMount->findText("D:"), -1);
    EXPECT_EQ(w.cblwMount->findText("G:"), -1);
    EXPECT_EQ(w.cblwMount->itemText(0), "E:");
    // C is never offered, and with D taken the first offer is E.
    EXPECT_EQ(w.cblwMount->findText("C:"), -1);
}

TEST_F(TfmmainSlots, WithEveryLetterTakenNothingIsOffered)
{
    // All 23 letters from D to Z are assigned, leaving both combo boxes empty and no last free
    // letter.
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        driveFolder(letter);
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.cblwMount->count(), 0);
    EXPECT_EQ(w.cbDrives->count(), 0);
    EXPECT_TRUE(w.LastFreeLetter().isEmpty());
}

TEST_F(TfmmainSlots, ClickingAnOpenSlotShowsItsDriveTools)
{
    driveFolder('E');
    fakeEngine().mounted = { { 'E', u"\\??\\/home/u/a.vmq" } };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // Selecting the open slot fills the tools panel with its drive file and letter.
    w.SelectSlot(0);
    EXPECT_EQ(w.FSelectedSlot, 0);
    EXPECT_FALSE(w.pnlAdditionalDriveTools->isHidden());
    EXPECT_EQ(w.Traegerdatei->text(), "/home/u/a.vmq");
    EXPECT_EQ(w.lblDriveletter->text(), "E");
    // A free slot releases its button and hides the tools again.
    w.SlotButtons[3]->setChecked(true);
    w.DrivesButtonClick(3);
    EXPECT_EQ(w.FSelectedSlot, -1);
    EXPECT_FALSE(w.SlotButtons[3]->isChecked());
    EXPECT_TRUE(w.pnlAdditionalDriveTools->isHidden());
}

TEST_F(TfmmainSlots, AWriteProtectedRootIsShownReadOnly)
{
    // The folder is never created, so check.tmp cannot be written there and the folder counts as
    // protected.
    const std::string folder = root.sub("missing-root"); // a root that cannot take check.tmp
    EXPECT_TRUE(Tfmmain::IsFolderWriteProtected(folder));
    const std::string writable = driveFolder('H');
    EXPECT_FALSE(Tfmmain::IsFolderWriteProtected(writable));
    // The probe writes and then deletes check.tmp, leaving nothing behind in a writable folder.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(writable + "/check.tmp")));
    // A check file left behind is removed by the test itself.
    QFile(QString::fromStdString(writable + "/check.tmp")).open(QIODevice::WriteOnly);
    // H resolves to the folder assigned by driveFolder; a check.tmp already present does not make
    // the drive look protected, and none is left afterwards.
    EXPECT_FALSE(Tfmmain::IsDriveWriteProtected('H'));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(writable + "/check.tmp")));
}
