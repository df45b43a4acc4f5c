// The instance handling alone, over a recording host: the mailslot's messages as the receiver
// hands them over (lock, sender, fields), and the command line of the own and a second start.

#include "DesktopForTests.h"
#include "RecordingMessages.h"
#include "core/ALMailSlot.h"
#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/services/ApplicationLockCheck.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "platform/NamedMutex.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <fstream>

using namespace vmqtest;

namespace {

// The window beside the instance area: its road, its letters, its lock, and what the area told
// upward, recorded in one list.
class RecordingInstanceHost : public vmq::DriveRoad, public vmq::ApplicationLockCheck {
public:
    // Gives the host a session pad, puts slot 2 on letter Z, and marks every letter free except C.
    // So /d=c finds its letter taken, while /d=x or /d=h find theirs free.
    RecordingInstanceHost()
    {
        session.MakeSessionPad();
        slotService.Edit(2).Letter = "Z";
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            slotService.SetLetterFree(letter, letter != 'C');
        // The messages in order with the other calls: a question as "ask", an error as "error".
        messages.onTold = [this](const QString& line) {
            const int colon = line.indexOf(": ");
            const QString kind = line.left(colon);
            calls.push_back((kind == "question" ? QString("ask") : kind).toStdString() + " " + line.mid(colon + 2).toStdString());
        };
    }

    // Records each lock check; the returned flag decides whether the message is dropped.
    bool CheckApplicationLock(bool keepLocked) override
    {
        EXPECT_TRUE(keepLocked) << "a message never lifts the lock";
        calls.push_back("lock");
        return unlocked;
    }
    // The window's road as it records: the conflict, the offer (only the key's, "key offer"), the mount.
    bool UnmountDrive(bool) override { return false; }
    vmq::OpenOutcome OpenDrive(const vmq::MountRequest& r, vmq::PreOpen pre, const Prepare&) override
    {
        if (pre != vmq::PreOpen::None && r.file == conflictFile)
            return vmq::OpenOutcome::WriteConflict;
        if (pre == vmq::PreOpen::ConflictAndOffer || pre == vmq::PreOpen::ConflictAndKeyOffer)
            calls.push_back((pre == vmq::PreOpen::ConflictAndKeyOffer ? "key offer " : "offer ") + r.file);
        calls.push_back("mount " + r.file + " " + (r.letter.empty() ? "-" : r.letter) + (r.readOnly ? " ro" : "")
            + (r.forceFixed ? " fixed" : ""));
        return vmq::OpenOutcome::Opened;
    }

    // The area's signals into the list, as the window wires them.
    void listen(vmq::InstanceArea& area)
    {
        using A = vmq::InstanceArea;
        // Connects a signal without arguments to a push of its name. The signal types differ,
        // hence the generic lambda.
        const auto record = [this, &area](auto signal, const char* call) {
            QObject::connect(&area, signal, [this, call] { calls.push_back(call); });
        };
        record(&A::bringToFrontRequested, "front");
        record(&A::startHiddenRequested, "hidden");
        record(&A::endProgramRequested, "end");
        record(&A::saveAllRequested, "save");
        record(&A::closeForHandOverRequested, "hand over");
        record(&A::createWizardRequested, "create");
        record(&A::partitionToolsRequested, "partition tools");
        record(&A::settingsPageRequested, "settings");
        record(&A::overwriteNTInversionRequested, "overwrite");
        record(&A::updateRequested, "update");
        record(&A::aesNiSwitchRequested, "aes");
        QObject::connect(&area, &A::partitionWizardRequested,
            [this](bool fat) { calls.push_back(fat ? "partition fat" : "partition"); });
        QObject::connect(&area, &A::filterModuleSwitchRequested,
            [this](bool activate) { calls.push_back(activate ? "filter on" : "filter off"); });
        // Closes must always be forced. " quiet" is added only when the messages are quiet and the
        // run's SilentClose is set, so the silencing shows in the recorded call.
        QObject::connect(&area, &A::closeSlotRequested, [this](int slot, bool forced) {
            EXPECT_TRUE(forced);
            calls.push_back("close " + std::to_string(slot) + (messages.Quiet() && run.SilentClose ? " quiet" : ""));
        });
        QObject::connect(&area, &A::closeAllRequested, [this](bool forced) {
            EXPECT_TRUE(forced);
            calls.push_back(std::string("close all") + (messages.Quiet() && run.SilentClose ? " quiet" : ""));
        });
    }

    vmq::SessionKeys session;
    vmq::KeyMaterial keys { session };
    vmq::NamedMutex mutex;
    bool unlocked = true;
    vmq::ProgramRun run; // the forwarded closes are silent through it
    vmqtest::RecordingMessages messages;
    std::string conflictFile;
    vmq::SlotService slotService; // Z is slot 2
    // Marks a slot as open on letter Q with the given file, without the engine being involved.
    void openAt(int slot, const std::string& file)
    {
        slotService.Edit(slot).Letter = "Q";
        slotService.Edit(slot).Path = file;
    }
    std::vector<std::string> calls;
};

class InstanceAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes one byte so that the drive file exists, unlike "fehlt.vmq" below.
        drive = root.sub("Daten.vmq");
        std::ofstream(drive) << "d";
        // The signals are connected before the receiver starts, so no message arrives unrecorded.
        host.listen(area);
        ASSERT_TRUE(area.ActivateReceiver());
    }
    // A message as the receiver hands it over: from this computer and user, with its line end.
    void receive(const std::array<std::string_view, 4>& fields, const std::string& computer = std::string(),
        const std::string& user = std::string())
    {
        // Encodes the four fields with the default instance key and adds CRLF. An empty computer
        // or user means this machine's name.
        area.receiverNewMessage(computer.empty() ? vmq::TALMailSlot::ComputerName() : computer,
            vmq::EncodeInstanceMessage(fields, vmq::kDefaultInstanceKey) + "\r\n",
            user.empty() ? vmq::SystemRoot::userName() : user);
    }
    // Stores the line as the command line and runs it, returning only the calls this run caused.
    std::vector<std::string> run(const std::string& line, bool fromOtherInstance)
    {
        host.calls.clear();
        vmq::SetStoredCommandLine(line);
        (void)area.ProcessCommandLine(fromOtherInstance);
        return host.calls;
    }
    std::string q(const std::string& path) { return "\"" + path + "\""; }
    // Serves the receiver's hand-overs until the host saw the call.
    bool waitForCall(const std::string& call)
    {
        return vmqtest::waitUntil([&] { return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end(); });
    }

    TempSystemRoot root;
    RecordingInstanceHost host;
    QWidget window;
    DesktopForTests desk { window, host.messages };
    // The area takes the host's roles by reference, so it is declared after host and desk, which
    // are built first.
    vmq::InstanceArea area { host, host.run, host, host.keys, desk.desktop, host.mutex, host.messages, host.slotService };
    std::string drive;
};

} // namespace

TEST_F(InstanceAreaTest, AMessageWaitsForTheLockAndComesOnlyFromThisComputerAndUser)
{
    // With the lock on, the message is checked against the lock and dropped before any field is
    // used.
    host.unlocked = false;
    receive({ "MT", drive, "K", "NN" });
    EXPECT_EQ(host.calls, std::vector<std::string>({ "lock" })) << "dropped while the lock is on";

    host.unlocked = true;
    host.calls.clear();
    receive({ "MT", drive, "K", "NN" }, "anderer-rechner");
    receive({ "MT", drive, "K", "NN" }, std::string(), "nobody");
    receive({ "MT", drive + "###x", "K", "NN" }); // five fields
    receive({ "XX", drive, "K", "NN" });
    area.receiverNewMessage(vmq::TALMailSlot::ComputerName(), "kein Base64!\r\n", vmq::SystemRoot::userName());
    // Five rejected messages: another computer, another user, five fields, the unknown kind XX,
    // and text that is not Base64. Each one still records a lock check, so the lock is checked
    // before the content.
    EXPECT_EQ(host.calls, std::vector<std::string>(5, "lock"));

    host.calls.clear();
    // The lower-case letter k becomes K in the mount.
    receive({ "MT", drive, "k", "NN" });
    EXPECT_EQ(host.calls, std::vector<std::string>({ "lock", "mount " + drive + " K" }));
}

TEST_F(InstanceAreaTest, MessagesOpenHandOverOrBringTheWindowToTheFront)
{
    struct Case {
        const char* name;
        std::array<std::string_view, 4> fields;
        std::vector<std::string> calls;
    };
    host.openAt(0, root.sub("offen.vmq"));
    host.conflictFile = root.sub("konflikt.vmq");
    const std::string commandText = drive + " /READ -lw g";
    const std::string ask = "ask Eine andere Anwendung möchte das aktuelle Passwort setzen.\r\n"
                            "Soll die Übergabe durchgeführt werden?";
    // An MT for a drive already in a slot, or one in write conflict, only brings the window to the
    // front. MO opens either from a command text (letter g, read-only through /READ) or from a
    // file and the letter h. A refused NP asks, then brings the window to the front.
    const Case cases[] = {
        { "TF", { "TF", "NNN", "NN", "NN" }, { "lock", "front" } },
        { "EF", { "EF", "a", "b", "c" }, { "lock" } },
        { "MT open already", { "MT", host.slotService[0].Path, "K", "NN" }, { "lock", "front" } },
        { "MT conflict", { "MT", host.conflictFile, "K", "NN" }, { "lock", "front" } },
        { "MO command text", { "MO", "pw", commandText, "NNN" }, { "lock", "mount " + drive + " G ro" } },
        { "MO file and letter", { "MO", "pw", drive, "h" }, { "lock", "mount " + drive + " H" } },
        { "NP refused", { "NP", "uebergabe", "NN", "NN" }, { "lock", "front", ask } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        receive(c.fields);
        EXPECT_EQ(host.calls, c.calls);
    }
    // "MO" cached its password; a refused "NP" did not replace it.
    EXPECT_EQ(host.keys.clearCurrentKeyCopy().view(), "pw");
    EXPECT_FALSE(host.keys.keyHandedOver);
    // With Yes, NP replaces the key and marks it as handed over.
    host.messages.answer = vmq::mrYes;
    receive({ "NP", "uebergabe", "NN", "NN" });
    EXPECT_EQ(host.keys.clearCurrentKeyCopy().view(), "uebergabe");
    EXPECT_TRUE(host.keys.keyHandedOver);
}

TEST_F(InstanceAreaTest, ASecondStartsLineIsProcessedAsFromAnotherInstance)
{
    receive({ "PA", "prog " + q(drive) + " /q", "NNN", "NN" });
    EXPECT_EQ(host.calls, std::vector<std::string>({ "lock", "key offer " + drive, "mount " + drive + " -" }))
        << "a forwarded q does not end the program";
    host.calls.clear();
    // Forwarded /ua /qa hides, closes all quietly and ends, whereas a forwarded /q ends nothing.
    receive({ "PA", "prog /ua /qa", "NNN", "NN" });
    EXPECT_EQ(host.calls, std::vector<std::string>({ "lock", "hidden", "close all quiet", "end" }));
}

TEST_F(InstanceAreaTest, CommandLinesOpenOrCloseAndGiveTheQuietFlagsBack)
{
    struct Case {
        const char* name;
        std::string line;
        bool fromOther;
        std::vector<std::string> calls;
        bool quietAfter;
    };
    // /d=x, /r and /f give letter X, read-only and fixed. Only C is taken, so /d=c does nothing. A
    // missing file with /q only ends. Slot 2 is on Z, so /d=z closes slot 2 and /d=y finds
    // nothing. The quiet flags stay set only after an own close.
    const Case cases[] = {
        { "own start with a drive", "prog " + q(drive) + " /d=x /r /f", false,
            { "key offer " + drive, "mount " + drive + " X ro fixed", "hidden" }, false },
        { "own start, q", "prog " + q(drive) + " /q", false,
            { "key offer " + drive, "mount " + drive + " -", "hidden", "end" }, false },
        { "letter taken with more parameters", "prog " + q(drive) + " /d=c /r", false, {}, false },
        { "missing file, q", "prog " + q(root.sub("fehlt.vmq")) + " /q", false, { "end" }, false },
        { "forwarded close of a letter not open", "prog /u /d=y", true, {}, false },
        { "forwarded close", "prog /u /d=z", true, { "close 2 quiet" }, false },
        { "own close ends quiet", "prog /u /d=z", false, { "hidden", "close 2 quiet", "end" }, true },
        { "own close all with q", "prog /ua /q", false, { "hidden", "close all quiet", "end" }, true },
        { "forwarded close all, q ignored", "prog /ua /q", true, { "close all quiet" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both quiet flags are reset before each case, since an own close leaves them set.
        host.messages.SetQuiet(false);
        host.run.SilentClose = false;
        EXPECT_EQ(run(c.line, c.fromOther), c.calls);
        EXPECT_EQ(host.messages.Quiet(), c.quietAfter);
        EXPECT_EQ(host.run.SilentClose, c.quietAfter);
    }
    // An open drive is not opened again.
    host.openAt(0, drive);
    // Slot 0 now holds this drive, so the line causes no call.
    EXPECT_TRUE(run("prog " + q(drive), true).empty());
}

TEST_F(InstanceAreaTest, ASecondStartHandsItsLineToTheRunningInstance)
{
    int keyReads = 0;
    const auto key = [&keyReads] {
        ++keyReads;
        return std::string(vmq::kDefaultInstanceKey);
    };
    vmq::NamedMutex first, second, third, fourth;
    // The first start takes the named mutex and becomes the running instance, without reading the
    // key.
    EXPECT_EQ(vmq::ForwardToRunningInstance(first, { "prog", drive }, key), vmq::SecondStart::First);
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(keyReads, 0);
    EXPECT_TRUE(host.calls.empty()) << "the first start sends nothing";

    // The second start finds the mutex held, sends its line to this area's receiver, and does not
    // keep the mutex.
    EXPECT_EQ(vmq::ForwardToRunningInstance(second, { "prog", drive }, key), vmq::SecondStart::HandedOver);
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(waitForCall("mount " + drive + " -"));

    // A name holding a quote would come apart in the line: nothing is sent, the start says why.
    std::string refused;
    const std::string quoted = root.sub("Urlaub 2025\" -ua \"Fotos.vmq");
    EXPECT_EQ(vmq::ForwardToRunningInstance(fourth, { "prog", quoted }, key, &refused), vmq::SecondStart::NotHandedOver);
    EXPECT_EQ(refused, quoted);
    EXPECT_FALSE(fourth.isHeld());

    // Without parameters the running window only comes to the front; it heard nothing else.
    host.calls.clear();
    EXPECT_EQ(vmq::ForwardToRunningInstance(third, { "prog" }, key), vmq::SecondStart::HandedOver);
    EXPECT_TRUE(waitForCall("front"));
    EXPECT_EQ(host.calls, (std::vector<std::string> { "lock", "front" }));
    // Two handed-over starts and one refused start read the key twice in all.
    EXPECT_EQ(keyReads, 2);
}

// The running instance may still be in its driver check, before its receiver exists: the
// second start keeps offering its line at least as long as that check may take, and a line
// nobody takes is told apart from one handed over.
TEST_F(InstanceAreaTest, ASecondStartWaitsForTheReceiverOfAStartStillRunning)
{
    const auto key = [] { return std::string(vmq::kDefaultInstanceKey); };
    vmq::NamedMutex running;
    // The test holds the mutex itself, so the starts find a running instance; turning the receiver
    // off gives a start still in its driver check.
    ASSERT_TRUE(running.create("VMQuor"));
    area.DeactivateReceiver();

    int waited = 0;
    // bindsAt is the sum of all driver-check pauses; the receiver comes up just as the waiting
    // reaches it.
    const int bindsAt = vmq::kDriverCheckTries * vmq::kDriverCheckPauseMs; // its last pause over
    vmq::NamedMutex second;
    // The injected sleep only adds up the waits. At bindsAt it starts the receiver, so the line is
    // taken on the next try.
    EXPECT_EQ(vmq::ForwardToRunningInstance(second, { "prog", drive }, key, nullptr,
                  [&](int ms) {
                      waited += ms;
                      if (waited == bindsAt) {
                          ASSERT_TRUE(area.ActivateReceiver());
                      }
                  }),
        vmq::SecondStart::HandedOver);
    EXPECT_EQ(waited, bindsAt);
    EXPECT_TRUE(waitForCall("mount " + drive + " -"));

    area.DeactivateReceiver();
    waited = 0;
    vmq::NamedMutex third;
    // With no receiver at all, the start waits beyond bindsAt and then returns NotTaken, which
    // differs from NotHandedOver, and it does not keep the mutex.
    EXPECT_EQ(vmq::ForwardToRunningInstance(third, { "prog", drive }, key, nullptr, [&](int ms) { waited += ms; }),
        vmq::SecondStart::NotTaken);
    EXPECT_GT(waited, bindsAt);
    EXPECT_FALSE(third.isHeld());
}

TEST_F(InstanceAreaTest, TheElevatedRestartsActionReachesItsArea)
{
    // Each action code emits one signal, except upd, which emits two. "none" and unknown codes
    // emit nothing.
    const std::pair<QString, std::vector<std::string>> cases[] = {
        { "f", { "create" } },
        { "w", { "partition" } },
        { "e", { "partition fat" } },
        { "b", { "partition tools" } },
        { "rf", { "settings" } },
        { "opf", { "overwrite" } },
        { "uif", { "filter off" } },
        { "if", { "filter on" } },
        { "upd", { "settings", "update" } }, // the settings page first, where the update runs
        { "aes", { "aes" } },
        { "none", {} },
        { "unbekannt", {} },
    };
    for (const auto& [action, calls] : cases) {
        host.calls.clear();
        area.RunElevatedAction(action);
        EXPECT_EQ(host.calls, calls) << action.toStdString();
    }
}

TEST_F(InstanceAreaTest, ARefusedRestartSavesNothingAndKeepsTheReceiver)
{
    // The only recorded call is the question itself: no save signal was emitted.
    host.messages.answer = vmq::mrNo;
    EXPECT_FALSE(area.OfferElevatedRestart("rf"));
    ASSERT_EQ(host.calls.size(), 1u);
    // rfind at position 0 returns 0 only when the call starts with this text, so the message may
    // go on after it.
    EXPECT_EQ(host.calls[0].rfind("ask Um diese Funktionen ausführen zu können, benötigt Velmorande Quor "
                                  "<b>Administratorrechte</b>!", 0),
        0u)
        << host.calls[0];
    EXPECT_TRUE(area.ReceiverActive());
}
