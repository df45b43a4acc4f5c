// The slot service without a window: what a fill, a free and the marks change and tell, and the
// letters it offers for the next open.

#include "mainwindow/services/SlotService.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

namespace {

class SlotServiceTest : public ::testing::Test {
protected:
    // Gives the letter to a real folder under the temporary root so the service sees it as taken;
    // each letter gets its own folder under drives.
    void takeLetter(char letter)
    {
        const std::string folder = root.sub(std::string("drives/") + letter);
        QDir().mkpath(QString::fromStdString(folder));
        ASSERT_TRUE(vmq::DriveLetters::assign(letter, folder));
    }
    vmqtest::TempSystemRoot root;
    vmq::SlotService service;
};

TEST_F(SlotServiceTest, AFillAndAFreeChangeTheSlotAndTellIt)
{
    // The letters are gathered before E is taken, so the fill below uses a letter the lists were
    // still offering.
    service.FillFreeDriveLetters();
    takeLetter('E');
    QSignalSpy changed(&service, &vmq::SlotService::changed);
    QSignalSpy filled(&service, &vmq::SlotService::filled);
    QSignalSpy freed(&service, &vmq::SlotService::freed);
    QSignalSpy count(&service, &vmq::SlotService::openDriveCountChanged);

    // Slot 3 gets letter E and the file; the label is the file name without its folder and
    // extension.
    service.FillOpenedSlot("E", "/daten/Büro.vmq", 3);
    EXPECT_EQ(service[3].Letter, "E");
    EXPECT_EQ(service[3].Path, "/daten/Büro.vmq");
    EXPECT_EQ(service[3].VolumeLabel, "Büro") << "a writable drive without a label is named after its file";
    EXPECT_EQ(service.OpenDriveCount(), 1);
    EXPECT_FALSE(service.IsLetterFree('E'));
    EXPECT_FALSE(service.LetterChoices().contains("E:"));
    ASSERT_EQ(filled.count(), 1);
    // filled carries the slot index and a flag; here the flag is true, while TakeOverDrive sends
    // false.
    EXPECT_EQ(filled.at(0).at(0).toInt(), 3);
    EXPECT_TRUE(filled.at(0).at(1).toBool());
    // Only a lower bound is checked, as a fill may report more than one change.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(count.count(), 1);

    service.MarkRedirection(3, true, "/quelle", "E:/ziel");
    service.MarkAccessControl(3, true);
    EXPECT_TRUE(service[3].RedirectionActive);
    EXPECT_EQ(service[3].RedirectionTarget, "E:/ziel");
    EXPECT_TRUE(service[3].AccessControlActive);

    // Cleared so the count below covers the free alone, which reports exactly one change.
    changed.clear();
    // The letter is released before FreeSlot so the letter test afterwards finds it free.
    ASSERT_TRUE(vmq::DriveLetters::release('E'));
    service.FreeSlot(3, true);
    EXPECT_TRUE(service[3].IsFree());
    EXPECT_FALSE(service[3].RedirectionActive);
    EXPECT_TRUE(service.IsLetterFree('E')) << "the letter may be taken again";
    ASSERT_EQ(freed.count(), 1);
    EXPECT_TRUE(freed.at(0).at(1).toBool());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(service.OpenDriveCount(), 1) << "the count is the closer's";
}

TEST_F(SlotServiceTest, ADriveTakenOverAtStartKeepsItsEngineLetterUntilItIsGone)
{
    QSignalSpy filled(&service, &vmq::SlotService::filled);
    // Takes over a drive the engine already had: slot 0, letter H, the label again from the file
    // name.
    service.TakeOverDrive(0, 'H', "/daten/Reise.vmq");
    EXPECT_EQ(service[0].Letter, "H");
    EXPECT_EQ(service[0].VolumeLabel, "Reise");
    EXPECT_TRUE(service.EngineHadLetter('H'));
    ASSERT_EQ(filled.count(), 1);
    EXPECT_FALSE(filled.at(0).at(1).toBool());
    EXPECT_EQ(service.OpenDriveCount(), 0) << "the count is the caller's";
    // Only the engine's record of H is removed; the slot is not touched here.
    service.ForgetEngineLetter('H');
    EXPECT_FALSE(service.EngineHadLetter('H'));
}

TEST_F(SlotServiceTest, TheLettersOfferedAndTheOnesTheNextOpenTakes)
{
    takeLetter('D');
    bool held = false;
    // The callback decides whether FillFreeDriveLetters may change the lists; it answers false
    // until the closing-all part below.
    service.SetLettersHeld([&] { return held; });
    QSignalSpy letters(&service, &vmq::SlotService::lettersChanged);
    service.FillFreeDriveLetters();
    ASSERT_EQ(letters.count(), 1);
    // D is taken, so E is the first choice.
    EXPECT_EQ(service.LetterChoices().value(0), "E:");
    EXPECT_EQ(service.LastFreeLetter(), "Z");
    EXPECT_EQ(service.ChosenLetter(), "Z") << "below the slots the last free letter is offered";
    // NextOpenLetter stays at the first choice, E, until a chosen letter is taken.
    EXPECT_EQ(service.NextOpenLetter(), "E");

    service.SetChosenLetterIndex(service.LetterChoices().indexOf("K:"));
    EXPECT_EQ(service.ChosenLetter(), "K");
    EXPECT_EQ(service.NextOpenLetter(), "E");
    // Taking the chosen letter makes K the one the next open uses.
    service.TakeChosenLetter();
    EXPECT_EQ(service.NextOpenLetter(), "K");

    // While everything closes at the end, the letters stay.
    held = true;
    takeLetter('E');
    letters.clear();
    service.FillFreeDriveLetters();
    // With the letters held, refilling sends no signal and keeps E on offer although it is now
    // taken.
    EXPECT_EQ(letters.count(), 0);
    EXPECT_TRUE(service.LetterChoices().contains("E:"));
    EXPECT_EQ(service.NextOpenLetter(), "K");
}

TEST_F(SlotServiceTest, SelectingAskedForOnlyInRange)
{
    QSignalSpy asked(&service, &vmq::SlotService::selectionRequested);
    // 8 and -1 lie outside slots 0..7, so neither asks for a selection nor changes the chosen
    // slot.
    service.SelectSlot(8);
    service.SelectSlot(-1);
    EXPECT_EQ(asked.count(), 0);
    EXPECT_EQ(service.SelectedSlot(), -1);
    service.SelectSlot(5);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(service.SelectedSlot(), 5);
}

} // namespace
