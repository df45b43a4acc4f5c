/*
 * Runs DriveCloser against a recording engine, a recording filter and a ScriptedCloseHost that
 * logs the signals of SlotService and DriveNotices, so a test checks both the order of the visible
 * steps of a close and the slots' state afterwards. The engine's unmountResults script one answer
 * per unmount call for each letter, which lets a test stage a retry, a refusal or a drive already
 * gone. DriveCloserTest builds a new DriveCloser for each call from the current host, routes error
 * lines of the recorded messages into the host's list, and sums the pauses the closer asks for
 * instead of waiting.
 */
#include "RecordingMessages.h"
#include "RecordingEngine.h"
#include "RecordingFilter.h"

#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveCloser.h"
#include "mainwindow/drives/DriveNotices.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The window's flags, the slots and every visible step: the notices of the close, the slots'
// changes and the filter's calls, in one log.
struct ScriptedCloseHost {
    // The recording filter is reached through vmqtest::recordingFilter() rather than through this
    // host, so it is reset here to keep calls of an earlier test out of seenFilterCalls.
    ScriptedCloseHost()
    {
        vmqtest::resetRecordingFilter();
        // Logs the letter from the host's own copy set in open(), not from the slot, so the entry
        // does not depend on when the slot's letter is reset.
        QObject::connect(service.get(), &vmq::SlotService::freed, [this](int s) { log.push_back("free " + letters[s]); });
        QObject::connect(service.get(), &vmq::SlotService::lettersChanged, [this] { log.push_back("letters"); });
        vmq::DriveNotices* n = notices.get();
        QObject::connect(n, &vmq::DriveNotices::closeStarted, [this] { log.push_back("timers off"); });
        QObject::connect(n, &vmq::DriveNotices::closeFinished, [this] { log.push_back("timers on"); });
        QObject::connect(n, &vmq::DriveNotices::driveGoing, [this](const std::string& l) {
            // Filter calls are turned into log steps only when driveGoing arrives, so they appear
            // just before the companion step; calls made after the last driveGoing never reach the
            // log.
            filterSteps();
            log.push_back("companion " + l);
        });
        // Reads the letter from the slot itself, so the expected "marker off X" shows the slot
        // still holds its letter when driveClosed is emitted.
        QObject::connect(n, &vmq::DriveNotices::driveClosed, [this](int s) { log.push_back("marker off " + (*service)[s].Letter); });
        QObject::connect(n, &vmq::DriveNotices::slotFreed,
            [this](const std::string&, const std::string& p) { log.push_back("favourite closed " + p); });
        QObject::connect(n, &vmq::DriveNotices::closeRefused,
            [this](const std::string& l, int, bool redirection, bool access) {
                // The suffixes name the rules handed back, e.g. "rules again W redirection" when
                // only redirection is restored.
                log.push_back("rules again " + l + (redirection ? " redirection" : "") + (access ? " access" : ""));
            });
        QObject::connect(n, &vmq::DriveNotices::openDrivesChanged, [this] { log.push_back("tray"); });
        QObject::connect(n, &vmq::DriveNotices::beep, [this] { log.push_back("beep"); });
        options.WaveClose = false;
    }

    // The filter's calls since the last look, as steps of the log.
    void filterSteps()
    {
        const std::vector<std::string>& calls = vmqtest::recordingFilter().calls;
        // seenFilterCalls persists between calls, so each filter call is logged once.
        for (; seenFilterCalls < calls.size(); ++seenFilterCalls) {
            const std::string& call = calls[seenFilterCalls];
            // The letter is the last character of the recorded call; a call whose text starts with
            // RemoveReparseDataForDrive becomes a reparse step, and any other call is logged as an
            // access step.
            const std::string l = call.substr(call.size() - 1);
            log.push_back((call.rfind("RemoveReparseDataForDrive", 0) == 0 ? "reparse off " : "access off ") + l);
        }
    }
    void open(int slot, const std::string& letter)
    {
        letters[slot] = letter;
        // The file is named /d/<letter>.vmq, which the "favourite closed" entries expect.
        service->TakeOverDrive(slot, letter[0], "/d/" + letter + ".vmq");
        service->MarkRedirection(slot, true, "/quelle", letter + ":/ziel");
        // Both redirection and access control are marked active, so a close has filter work of
        // both kinds.
        service->MarkAccessControl(slot, true);
        // The count is raised by hand here; tests compare OpenDriveCount after a close to see
        // which slots were counted as closed.
        service->SetOpenDriveCount(service->OpenDriveCount() + 1);
    }
    void setFilterResult(int32_t result)
    {
        // Both removal calls get the same result: 1 makes the removal fail and leaves the flags, 0
        // lets it succeed.
        vmqtest::recordingFilter().results["RemoveReparseDataForDrive"] = result;
        vmqtest::recordingFilter().results["RemoveAccessFlagsForDrive"] = result;
    }
    const std::string& letter(int s) const { return (*service)[s].Letter; }
    bool redirection(int s) const { return (*service)[s].RedirectionActive; }
    bool access(int s) const { return (*service)[s].AccessControlActive; }


    std::unique_ptr<vmq::SlotService> service = std::make_unique<vmq::SlotService>();
    std::unique_ptr<vmq::DriveNotices> notices = std::make_unique<vmq::DriveNotices>();
    std::unique_ptr<vmq::TVMQFilterEngine> filter = vmqtest::makeRecordingFilter();
    vmq::ProgramOptions options;
    // Indexed by slot; the tests use slots 0 to 6.
    std::string letters[8];
    vmq::ProgramRun run; // the window's flags
    // Left false, the closer's filter getter yields null and no filter calls are made.
    bool filterLoaded = false;
    size_t seenFilterCalls = 0;
    std::vector<std::string> errors;
    std::vector<std::string> log;
};

class DriveCloserTest : public ::testing::Test {
protected:
    DriveCloserTest()
    {
        // The host's error list, also after a test has put a fresh host in its place.
        messages.onTold = [this](const QString& line) {
            // Reads host at each call, so it follows the host that freshHost puts in place; mid(7)
            // drops the seven characters of "error: ".
            if (line.startsWith("error: "))
                host->errors.push_back(line.mid(7).toStdString());
        };
    }
    vmq::DriveCloser closer()
    {
        ScriptedCloseHost& h = *host;
        // The filter getter is asked at call time and returns the filter only while filterLoaded
        // is set; the pause callback adds the milliseconds to paused instead of waiting.
        return vmq::DriveCloser(engine, *h.service, h.run, h.options, messages, *h.notices,
            [&h]() -> vmq::TVMQFilterEngine* { return h.filterLoaded ? h.filter.get() : nullptr; },
            [this](int ms) { paused += ms; });
    }
    // The new host's constructor also resets the recording filter, so seenFilterCalls and the
    // filter's calls start over together.
    void freshHost() { host = std::make_unique<ScriptedCloseHost>(); }
    std::string engineText(int32_t code) { return vmq::TVMQEngine::EngineErrorText(code); }

    vmqtest::TempSystemRoot root;
    vmqtest::RecordingEngine engine;
    std::unique_ptr<ScriptedCloseHost> host = std::make_unique<ScriptedCloseHost>();
    vmqtest::RecordingMessages messages;
    int paused = 0;
};

} // namespace

TEST_F(DriveCloserTest, ClosesTheSelectedSlotAndFreesIt)
{
    host->open(2, "X");
    host->service->SetSelectedSlot(2);
    host->filterLoaded = true;
    // false is an unforced close, seen by the engine as force 0.
    EXPECT_TRUE(closer().UnmountDrive(false));
    ASSERT_EQ(engine.unmounts.size(), 1u);
    EXPECT_EQ(engine.unmounts[0].letter, "X");
    EXPECT_EQ(engine.unmounts[0].force, 0);
    // "0" is what a freed slot's letter reads.
    EXPECT_EQ(host->letter(2), "0");
    EXPECT_EQ(host->service->OpenDriveCount(), 0);
    EXPECT_EQ(host->service->SelectedSlot(), -1);
    EXPECT_FALSE(host->redirection(2));
    EXPECT_FALSE(host->access(2));
    // Filter removals come first, then the companion and marker steps, then the slot is freed and
    // the letters, favourite and tray follow, all between the two timer notices.
    const std::vector<std::string> expected = { "timers off", "reparse off X", "access off X", "companion X",
        "marker off X", "free X", "letters", "favourite closed /d/X.vmq", "tray", "timers on" };
    EXPECT_EQ(host->log, expected);
    EXPECT_TRUE(host->errors.empty());
}

TEST_F(DriveCloserTest, NothingSelectedDoesNothing)
{
    host->open(0, "X");
    // No slot was selected, so the call returns false before the engine is asked.
    EXPECT_FALSE(closer().UnmountDrive(false));
    EXPECT_TRUE(engine.unmounts.empty());
    EXPECT_EQ(host->letter(0), "X");
}

TEST_F(DriveCloserTest, FilesStillOpenAreRetriedOnceWithTheSameForce)
{
    for (bool forced : { false, true }) {
        SCOPED_TRACE(forced);
        // Engine and host are reset on each pass, so the counts and errors of the unforced pass do
        // not reach the forced one.
        engine = {};
        freshHost();
        paused = 0;
        host->open(0, "Y");
        host->service->SetSelectedSlot(0);
        // Both tries are refused with 7: the closer retries once, pausing 1000 ms, then reports.
        engine.unmountResults["Y"] = { 7, 7 };
        EXPECT_FALSE(closer().UnmountDrive(forced));
        ASSERT_EQ(engine.unmounts.size(), 2u);
        EXPECT_EQ(engine.unmounts[0].force, forced ? 1 : 0);
        EXPECT_EQ(engine.unmounts[1].force, forced ? 1 : 0);
        EXPECT_EQ(paused, 1000);
        ASSERT_EQ(host->errors.size(), 1u);
        EXPECT_EQ(host->errors[0], "Es ist der folgende Fehler aufgetreten:\r\n\r\n" + engineText(7));
        // The refused drive keeps its letter, its count and its selection.
        EXPECT_EQ(host->letter(0), "Y");
        EXPECT_EQ(host->service->OpenDriveCount(), 1);
        EXPECT_EQ(host->service->SelectedSlot(), 0);
    }
    // The retry that succeeds frees the slot without a message.
    engine = {};
    freshHost();
    host->open(0, "Y");
    host->service->SetSelectedSlot(0);
    // The first try is refused, the retry accepted.
    engine.unmountResults["Y"] = { 7, 0 };
    EXPECT_TRUE(closer().UnmountDrive(false));
    EXPECT_EQ(host->letter(0), "0");
    EXPECT_TRUE(host->errors.empty());
}

TEST_F(DriveCloserTest, FailedCloseKeepsTheSlotAndAppliesTheRulesAgain)
{
    host->open(1, "W");
    host->service->SetSelectedSlot(1);
    host->filterLoaded = true;
    // With removal failing, redirection(1) stays true while the log entry carries no suffix:
    // nothing was taken out, so nothing is handed back.
    host->setFilterResult(1); // the filter could not remove them: flags keep their values
    engine.unmountResults["W"] = { 38 };
    EXPECT_FALSE(closer().UnmountDrive(true));
    EXPECT_EQ(host->errors, std::vector<std::string>{ "Es ist der folgende Fehler aufgetreten:\r\n\r\n" + engineText(38) });
    EXPECT_TRUE(host->redirection(1));
    EXPECT_EQ(host->letter(1), "W");
    EXPECT_NE(std::find(host->log.begin(), host->log.end(), "rules again W"), host->log.end());
    // A refused close beeps.
    EXPECT_NE(std::find(host->log.begin(), host->log.end(), "beep"), host->log.end());

    // Silent close: the same, without a message.
    host->errors.clear();
    // SilentClose keeps the beep-free, message-free path; the refusal is still not reported as
    // success.
    host->run.SilentClose = true;
    engine.unmountResults["W"] = { 38 };
    EXPECT_FALSE(closer().UnmountDrive(true));
    EXPECT_TRUE(host->errors.empty());

    // Taken out of the filter: what was in force comes back, alone or together, on either close.
    for (const bool all : { false, true }) {
        host->setFilterResult(0);
        host->service->MarkRedirectionActive(1, true);
        // Only redirection is in force before the close, so the entry must read exactly "rules
        // again W redirection", without " access".
        host->service->MarkAccessControl(1, false);
        host->log.clear();
        engine.unmountResults["W"] = { 38 };
        // W is the only open drive, so closing all and closing the selected one refuse the same
        // drive.
        EXPECT_FALSE(all ? closer().UnmountAllDrives(false) : closer().UnmountDrive(false));
        EXPECT_NE(std::find(host->log.begin(), host->log.end(), "rules again W redirection"), host->log.end()) << all;
    }
}

TEST_F(DriveCloserTest, CloseAllWithOneFailureInTheMiddle)
{
    host->open(0, "X");
    host->open(3, "Y");
    host->open(5, "Z");
    engine.unmountResults["Y"] = { 7, 7 };
    // Slots 0, 3 and 5 hold X, Y and Z; Y is refused on both its tries, yet Z after it is still
    // closed.
    EXPECT_FALSE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host->letter(0), "0");
    EXPECT_EQ(host->letter(3), "Y");
    EXPECT_EQ(host->letter(5), "0");
    EXPECT_EQ(host->service->OpenDriveCount(), 1);
    // Four unmount calls: X once, Y twice with its retry, Z once.
    ASSERT_EQ(engine.unmounts.size(), 4u);
    EXPECT_EQ(host->errors,
        std::vector<std::string>{ vmq::DriveCloser::CloseAllErrorText() + "Betroffen: Laufwerk Y" });

    // Two failures are named together.
    host->errors.clear();
    host->open(6, "V");
    engine.unmountResults["Y"] = { 5 };
    // Both drives are refused with 5; the message names them in slot order, joined by "und".
    engine.unmountResults["V"] = { 5 };
    EXPECT_FALSE(closer().UnmountAllDrives(true));
    EXPECT_EQ(host->errors,
        std::vector<std::string>{ vmq::DriveCloser::CloseAllErrorText() + "Betroffen: Laufwerk Y und V" });
    // The forced close-all passes force 1 down to the engine.
    EXPECT_EQ(engine.unmounts.back().force, 1);
}

// A close from the command line or remote control is silent, yet the window shows the truth:
// the freed letters are offered again and the tray icon follows.
TEST_F(DriveCloserTest, ASilentCloseStillRefreshesTheLettersAndTheTray)
{
    host->run.SilentClose = true;
    host->open(0, "X");
    host->open(3, "Y");
    // All drives close while silent, yet the letters and tray steps are still logged.
    EXPECT_TRUE(closer().UnmountAllDrives(true));
    EXPECT_EQ(host->service->OpenDriveCount(), 0);
    for (const char* step : { "letters", "tray" })
        EXPECT_NE(std::find(host->log.begin(), host->log.end(), step), host->log.end()) << step;

    host->log.clear();
    host->open(1, "W");
    host->service->SetSelectedSlot(1);
    EXPECT_TRUE(closer().UnmountDrive(true));
    EXPECT_NE(std::find(host->log.begin(), host->log.end(), "tray"), host->log.end());
    EXPECT_TRUE(host->errors.empty());
}

TEST_F(DriveCloserTest, ClosingAllAtExitTouchesNoSlotAndShowsNothing)
{
    host->open(0, "X");
    host->open(1, "Y");
    // ClosingAll marks the close at program exit; the closed X keeps its slot and letter and no
    // error is shown.
    host->run.ClosingAll = true;
    engine.unmountResults["Y"] = { 5 };
    EXPECT_FALSE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host->service->OpenDriveCount(), 1); // the count decides whether the window may close
    EXPECT_EQ(host->letter(0), "X");
    EXPECT_TRUE(host->errors.empty());
    // The refused drive stays open, so do its redirection and access rules.
    EXPECT_NE(std::find(host->log.begin(), host->log.end(), "rules again Y"), host->log.end());
    // Only the refused Y gets its rules back; X was closed.
    EXPECT_EQ(std::find(host->log.begin(), host->log.end(), "rules again X"), host->log.end());

    engine.unmountResults.clear();
    host->service->FreeSlot(0, false); // closed meanwhile
    // With only Y left and no scripted refusal, close-all succeeds and the count reaches 0.
    EXPECT_TRUE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host->service->OpenDriveCount(), 0);
}

TEST_F(DriveCloserTest, ADriveAlreadyGoneFreesItsSlotWithoutAMessage)
{
    // Closed by another program or lost with a restarted engine: the engine answers "not found".
    host->open(4, "T");
    host->service->SetSelectedSlot(4);
    // 6 is the engine's "not found" answer, which the closer treats as a finished close.
    engine.unmountResults["T"] = { 6 };
    EXPECT_TRUE(closer().UnmountDrive(true));
    EXPECT_EQ(host->letter(4), "0");
    EXPECT_EQ(host->service->OpenDriveCount(), 0);
    EXPECT_TRUE(host->errors.empty());
    EXPECT_NE(std::find(host->log.begin(), host->log.end(), "favourite closed /d/T.vmq"), host->log.end());
    // Unlike a refused close, a drive already gone causes no beep.
    EXPECT_EQ(std::find(host->log.begin(), host->log.end(), "beep"), host->log.end());

    // Close all: the gone one is freed with the others, and nothing is reported.
    freshHost();
    host->open(0, "X");
    host->open(2, "T");
    engine.unmountResults["T"] = { 6 };
    // The gone drive T is freed along with X, and close-all still returns true.
    EXPECT_TRUE(closer().UnmountAllDrives(false));
    EXPECT_EQ(host->letter(2), "0");
    EXPECT_EQ(host->service->OpenDriveCount(), 0);
    EXPECT_TRUE(host->errors.empty());
}
