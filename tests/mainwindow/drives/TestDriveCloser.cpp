#include "RecordingMessages.h"
#include "RecordingEngine.h"

#include "mainwindow/drives/DriveCloser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Eight slots and the window's flags; every visible step is logged.
struct ScriptedCloseHost : vmq::DriveCloseHost {
    std::string letters[8] = { "0", "0", "0", "0", "0", "0", "0", "0" };
    std::string paths[8];
    bool redirection[8] = {}, access[8] = {};
    int selected = -1;
    int openCount = 0;
    bool silent = false, closingAll = false, sessionEnding = false, filterLoaded = false;
    int32_t filterResult = 0;
    std::vector<std::string> errors;
    std::vector<std::string> log;

    void open(int slot, const std::string& letter)
    {
        letters[slot] = letter;
        paths[slot] = "/d/" + letter + ".vmq";
        redirection[slot] = access[slot] = true;
        ++openCount;
    }

    bool SilentClose() override { return silent; }
    bool ClosingAll() override { return closingAll; }
    bool SessionEnding() override { return sessionEnding; }
    int SelectedSlot() override { return selected; }
    void SetSelectedSlot(int s) override { selected = s; }
    std::string SlotLetter(int s) override { return letters[s]; }
    std::string SlotPath(int s) override { return paths[s]; }
    bool SlotRedirectionActive(int s) override { return redirection[s]; }
    bool SlotAccessControlActive(int s) override { return access[s]; }
    void SetSlotRedirectionActive(int s, bool a) override { redirection[s] = a; }
    void SetSlotAccessControlActive(int s, bool a) override { access[s] = a; }
    void FreeSlot(int s, bool) override
    {
        log.push_back("free " + letters[s]);
        letters[s] = "0";
        paths[s] = "Öffnen / Erstellen";
    }
    void RepaintSlotButton(int) override { }
    int OpenDriveCount() override { return openCount; }
    void SetOpenDriveCount(int c) override { openCount = c; }
    void FillFreeDriveLetters() override { log.push_back("letters"); }
    void HideAdditionalDriveTools() override { }
    void ClosePopupSlot() override { }
    void UpdateCloseAllButton() override { }
    void PlayCloseSound() override { }
    void UpdateFavouritesClosed(const std::string& p) override { log.push_back("favourite closed " + p); }
    void UpdateTrayIcon() override { log.push_back("tray"); }
    void UpdateHistoryArrows() override { }
    void StopWorkgroupTimers() override { log.push_back("timers off"); }
    void RestoreWorkgroupControls() override { log.push_back("timers on"); }
    std::string EngineErrorText(int32_t code) override { return "engine text " + std::to_string(code); }
    void Beep() override { log.push_back("beep"); }
    bool FilterLoaded() override { return filterLoaded; }
    int32_t RemoveReparseDataForDrive(char16_t l) override
    {
        log.push_back(std::string("reparse off ") + static_cast<char>(l));
        return filterResult;
    }
    int32_t RemoveAccessFlagsForDrive(char16_t l) override
    {
        log.push_back(std::string("access off ") + static_cast<char>(l));
        return filterResult;
    }
    void ReapplyDriveRules(const std::string& l, int, bool redirection, bool access) override
    {
        log.push_back("rules again " + l + (redirection ? " redirection" : "") + (access ? " access" : ""));
    }
    void NotifyCompanionDriveGoes(const std::string& l) override { log.push_back("companion " + l); }
    void RemoveFromWorkgroupMarker(int s) override { log.push_back("marker off " + letters[s]); }
};

class DriveCloserTest : public ::testing::Test {
protected:
    DriveCloserTest()
    {
        // The host's error list, also after a test has put a fresh host in its place.
        messages.onTold = [this](const QString& line) {
            if (line.startsWith("error: "))
                host.errors.push_back(line.mid(7).toStdString());
        };
    }
    vmq::DriveCloser closer()
    {
        return vmq::DriveCloser(engine, host, messages, [this](int ms) { paused += ms; });
    }
    vmqtest::RecordingEngine engine;
    ScriptedCloseHost host;
    vmqtest::RecordingMessages messages;
    int paused = 0;
};

} // namespace

TEST_F(DriveCloserTest, ClosesTheSelectedSlotAndFreesIt)
{
    host.open(2, "X");
    host.selected = 2;
    host.filterLoaded = true;
    EXPECT_TRUE(closer().UnmountDrive(false));
    ASSERT_EQ(engine.unmounts.size(), 1u);
    EXPECT_EQ(engine.unmounts[0].letter, "X");
    EXPECT_EQ(engine.unmounts[0].force, 0);
    EXPECT_EQ(host.letters[2], "0");
    EXPECT_EQ(host.openCount, 0);
    EXPECT_EQ(host.selected, -1);
    EXPECT_FALSE(host.redirection[2]);
    EXPECT_FALSE(host.access[2]);
    const std::vector<std::string> expected = { "timers off", "reparse off X", "access off X", "companion X",
        "marker off X", "free X", "letters", "favourite closed /d/X.vmq", "tray", "timers on" };
    EXPECT_EQ(host.log, expected);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(DriveCloserTest, NothingSelectedDoesNothing)
{
    host.open(0, "X");
    EXPECT_FALSE(closer().UnmountDrive(false));
    EXPECT_TRUE(engine.unmounts.empty());
    EXPECT_EQ(host.letters[0], "X");
}

TEST_F(DriveCloserTest, FilesStillOpenAreRetriedOnceWithTheSameForce)
{
    for (bool forced : { false, true }) {
        SCOPED_TRACE(forced);
        engine = {};
        host = {};
        paused = 0;
        host.open(0, "Y");
        host.selected = 0;
        engine.unmountResults["Y"] = { 7, 7 };
        EXPECT_FALSE(closer().UnmountDrive(forced));
        ASSERT_EQ(engine.unmounts.size(), 2u);
        EXPECT_EQ(engine.unmounts[0].force, forced ? 1 : 0);
        EXPECT_EQ(engine.unmounts[1].force, forced ? 1 : 0);
        EXPECT_EQ(paused, 1000);
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], "Es ist der folgende Fehler aufgetreten:\r\n\r\nengine text 7");
        EXPECT_EQ(host.letters[0], "Y");
        EXPECT_EQ(host.openCount, 1);
        EXPECT_EQ(host.selected, 0);
    }
    // The retry that succeeds frees the slot without a message.
    engine = {};
    host = {};
    host.open(0, "Y");
    host.selected = 0;
    engine.unmountResults["Y"] = { 7, 0 };
    EXPECT_TRUE(closer().UnmountDrive(false));
    EXPECT_EQ(host.letters[0], "0");
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(DriveCloserTest, FailedCloseKeepsTheSlotAndAppliesTheRulesAgain)
{
    host.open(1, "W");
    host.selected = 1;
    host.filterLoaded = true;
    host.filterResult = 1; // the filter could not remove them: flags keep their values
    engine.unmountResults["W"] = { 38 };
    EXPECT_FALSE(closer().UnmountDrive(true));
    EXPECT_EQ(host.errors, std::vector<std::string>{ "Es ist der folgende Fehler aufgetreten:\r\n\r\nengine text 38" });
    EXPECT_TRUE(host.redirection[1]);
    EXPECT_EQ(host.letters[1], "W");
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "rules again W"), host.log.end());
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "beep"), host.log.end());

    // Silent close: the same, without a message.
    host.errors.clear();
    host.silent = true;
    engine.unmountResults["W"] = { 38 };
    EXPECT_FALSE(closer().UnmountDrive(true));
    EXPECT_TRUE(host.errors.empty());

    // Taken out of the filter: what was in force comes back, alone or together, on either close.
    for (const bool all : { false, true }) {
        host.filterResult = 0;
        host.redirection[1] = true;
        host.access[1] = false;
        host.log.clear();
        engine.unmountResults["W"] = { 38 };
        EXPECT_FALSE(all ? closer().UnmountAllDrives(false) : closer().UnmountDrive(false));
        EXPECT_NE(std::find(host.log.begin(), host.log.end(), "rules again W redirection"), host.log.end()) << all;
    }
}

TEST_F(DriveCloserTest, CloseAllWithOneFailureInTheMiddle)
{
    host.open(0, "X");
    host.open(3, "Y");
    host.open(5, "Z");
    engine.unmountResults["Y"] = { 7, 7 };
    EXPECT_FALSE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host.letters[0], "0");
    EXPECT_EQ(host.letters[3], "Y");
    EXPECT_EQ(host.letters[5], "0");
    EXPECT_EQ(host.openCount, 1);
    ASSERT_EQ(engine.unmounts.size(), 4u);
    EXPECT_EQ(host.errors,
        std::vector<std::string>{ vmq::DriveCloser::CloseAllErrorText() + "Betroffen: Laufwerk Y" });

    // Two failures are named together.
    host.errors.clear();
    host.open(6, "V");
    engine.unmountResults["Y"] = { 5 };
    engine.unmountResults["V"] = { 5 };
    EXPECT_FALSE(closer().UnmountAllDrives(true));
    EXPECT_EQ(host.errors,
        std::vector<std::string>{ vmq::DriveCloser::CloseAllErrorText() + "Betroffen: Laufwerk Y und V" });
    EXPECT_EQ(engine.unmounts.back().force, 1);
}

// A close from the command line or remote control is silent, yet the window shows the truth:
// the freed letters are offered again and the tray icon follows.
TEST_F(DriveCloserTest, ASilentCloseStillRefreshesTheLettersAndTheTray)
{
    host.silent = true;
    host.open(0, "X");
    host.open(3, "Y");
    EXPECT_TRUE(closer().UnmountAllDrives(true));
    EXPECT_EQ(host.openCount, 0);
    for (const char* step : { "letters", "tray" })
        EXPECT_NE(std::find(host.log.begin(), host.log.end(), step), host.log.end()) << step;

    host.log.clear();
    host.open(1, "W");
    host.selected = 1;
    EXPECT_TRUE(closer().UnmountDrive(true));
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "tray"), host.log.end());
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(DriveCloserTest, ClosingAllAtExitTouchesNoSlotAndShowsNothing)
{
    host.open(0, "X");
    host.open(1, "Y");
    host.closingAll = true;
    engine.unmountResults["Y"] = { 5 };
    EXPECT_FALSE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host.openCount, 1); // the count decides whether the window may close
    EXPECT_EQ(host.letters[0], "X");
    EXPECT_TRUE(host.errors.empty());
    // The refused drive stays open, so do its redirection and access rules.
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "rules again Y"), host.log.end());
    EXPECT_EQ(std::find(host.log.begin(), host.log.end(), "rules again X"), host.log.end());

    engine.unmountResults.clear();
    host.letters[0] = "0";
    EXPECT_TRUE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host.openCount, 0);
}

TEST_F(DriveCloserTest, ADriveAlreadyGoneFreesItsSlotWithoutAMessage)
{
    // Closed by another program or lost with a restarted engine: the engine answers "not found".
    host.open(4, "T");
    host.selected = 4;
    engine.unmountResults["T"] = { 6 };
    EXPECT_TRUE(closer().UnmountDrive(true));
    EXPECT_EQ(host.letters[4], "0");
    EXPECT_EQ(host.openCount, 0);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "favourite closed /d/T.vmq"), host.log.end());
    EXPECT_EQ(std::find(host.log.begin(), host.log.end(), "beep"), host.log.end());

    // Close all: the gone one is freed with the others, and nothing is reported.
    host = {};
    host.open(0, "X");
    host.open(2, "T");
    engine.unmountResults["T"] = { 6 };
    EXPECT_TRUE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host.letters[2], "0");
    EXPECT_EQ(host.openCount, 0);
    EXPECT_TRUE(host.errors.empty());
}
