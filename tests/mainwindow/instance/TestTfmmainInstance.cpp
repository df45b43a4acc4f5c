// The window as one running instance: the command line of its own start and of a second start,
// the messages of other programs through the mailslot, the companion's notice before a drive
// closes, the elevated restart's actions, and a real second start handing its drive file over.

#include "EngineDrive.h"
#include "RecordingEngine.h"
#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"

#include "core/ALMailSlot.h"
#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "credentials/PasswordDlg.h"
#include "platform/NamedMutex.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmqtest;
using vmq::SecureString;
using namespace std::chrono_literals;

namespace {

// A second start of the program with one argument, as a double click makes it; true when it
// ended (else it was killed).
bool runSecondStart(QProcess& second, const std::string& argument)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QString(VMQ_BIN_DIR) + "/VMQuor8", { QString::fromStdString(argument) });
    if (!second.waitForStarted(10000))
        return false;
    const bool ended = waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60s);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    return ended;
}

void sendToWindow(const std::array<std::string_view, 4>& fields)
{
    vmq::TALMailSlot sender;
    sender.SetMailBox("ZIVADUR");
    sender.Send(".", vmq::EncodeInstanceMessage(fields, vmq::kDefaultInstanceKey));
}

} // namespace

class TfmmainInstance : public TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        services.closePause = [](int) {};
        dialogs.onDialog([](QDialog& d) {
            if (auto* dlg = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                dlg->findChild<QLineEdit*>("edPassword")->setText("schluessel");
                dlg->findChild<QPushButton*>("btnOK")->click();
            }
            return d.result();
        });
        drive = root.sub("Daten.vmq");
        other = root.sub("Zweites.vmq");
        std::ofstream(drive) << std::string(4096, 'd');
        std::ofstream(other) << std::string(4096, 'e');
    }
    // A fresh window started with `line` (the program's name first); FormCreate's result.
    bool start(const std::string& line) { return startWith(vmq::SplitCommandLine(line)); }
    // A fresh window started with these arguments, as the system hands them over.
    bool startWith(const vmq::StringList& arguments)
    {
        fmmain.reset();
        auto recording = std::make_shared<RecordingEngine>();
        engine = recording.get();
        for (const std::string& file : { drive, other })
            engine->probes[file] = { 0, 0, 5 };
        for (const std::string& file : quotedNames)
            engine->probes[file] = { 0, 0, 5 };
        services.openCloseEngine = recording;
        services.arguments = arguments;
        return window().FormCreate();
    }
    // Drive files whose names hold a double quote and read as switches when joined into a line.
    void makeQuotedNames()
    {
        quotedNames = { root.sub("Urlaub 2025\" -ua \"Fotos.vmq"), root.sub("x\" -k=/dev/zero \"y.vmq") };
        ASSERT_EQ(::mkdir(root.sub("x\" -k=").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(root.sub("x\" -k=/dev").c_str(), 0700), 0);
        for (const std::string& file : quotedNames)
            std::ofstream(file) << std::string(4096, 'q');
    }
    void forward(const std::string& line)
    {
        vmq::SetStoredCommandLine(line);
        (void)window().Instance().ProcessCommandLine(true);
    }
    std::string lastMessage() { return dialogs.messages().empty() ? "" : dialogs.lastMessage().text.toStdString(); }
    std::string q(const std::string& path) { return "\"" + path + "\""; }

    RecordingEngine* engine = nullptr;
    std::string drive, other;
    std::vector<std::string> quotedNames;
};

TEST_F(TfmmainInstance, OwnStartOpensTheDriveFileAndEndsWithQ)
{
    ASSERT_TRUE(start("prog " + q(drive)));
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, drive);
    EXPECT_EQ(engine->mounts[0].letter, "Z");
    EXPECT_TRUE(window().StartState().Hidden);
    EXPECT_TRUE(window().Instance().ReceiverActive());

    ASSERT_FALSE(start("prog " + q(drive) + " /q"));
    EXPECT_EQ(engine->mounts.size(), 1u);
    EXPECT_TRUE(window().StartState().FinishedEarly);

    // A letter, read-only and a fixed disk; "d" needs a free letter once there are more parameters.
    ASSERT_TRUE(start("prog " + q(drive) + " -d=x /r /f"));
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].letter, "X");
    EXPECT_EQ(engine->mounts[0].readOnlyFlag, 1);
    EXPECT_TRUE(engine->mounts[0].fixed);

    ASSERT_TRUE(start("prog " + q(drive) + " -d=7 /r"));
    EXPECT_TRUE(engine->mounts.empty());
    EXPECT_FALSE(window().StartState().Hidden);

    ASSERT_FALSE(start("prog " + q(root.sub("fehlt.vmq")) + " /q"));
    EXPECT_TRUE(engine->mounts.empty());
    EXPECT_TRUE(window().StartState().FinishedEarly);

    // "ua" comes before the drive file: nothing opens, the start ends.
    ASSERT_FALSE(start("prog " + q(drive) + " /ua /q"));
    EXPECT_TRUE(engine->mounts.empty());
    EXPECT_TRUE(window().StartState().FinishedEarly);
}

TEST_F(TfmmainInstance, PasswordAndKeyFileSwitchesSetTheCurrentKey)
{
    const std::string keyFile = root.sub("key.txt");
    std::ofstream(keyFile) << std::string(150, 'k') << "\n";
    ASSERT_TRUE(start("prog " + q(root.sub("fehlt.vmq")) + " -k=" + q(keyFile)));
    SecureString clear = window().Keys().Material().clearCurrentKeyCopy();
    EXPECT_EQ(clear.view(), std::string(100, 'k'));

    ASSERT_TRUE(start("prog " + q(root.sub("fehlt.vmq")) + " -k=" + q(root.sub("keine.txt"))));
    EXPECT_FALSE(window().Keys().Material().hasKey());

    ASSERT_TRUE(start("prog " + q(root.sub("fehlt.vmq")) + " /p=geheim"));
    clear = window().Keys().Material().clearCurrentKeyCopy();
    EXPECT_EQ(clear.view(), "geheim");

    // A "k" file that is not there leaves the password of "p=" as it was.
    ASSERT_TRUE(start("prog " + q(root.sub("fehlt.vmq")) + " /p=geheim -k=" + q(root.sub("keine.txt"))));
    clear = window().Keys().Material().clearCurrentKeyCopy();
    ASSERT_EQ(clear.view(), "geheim");

    // A pipe nobody writes to: the start goes on and opens the drive, with no key from it.
    const std::string fifo = root.sub("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(start("prog " + q(drive) + " -k=" + q(fifo)));
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, drive);
}

// A double-clicked file whose name reads like switches is opened as the one file it is.
TEST_F(TfmmainInstance, OwnStartTakesAQuotedFileNameAsOneFile)
{
    makeQuotedNames();
    for (const std::string& file : quotedNames) {
        ASSERT_TRUE(startWith({ "prog", file })) << file;
        ASSERT_EQ(engine->mounts.size(), 1u) << file;
        EXPECT_EQ(engine->mounts[0].file, file);
        EXPECT_EQ(engine->mounts[0].key, "schluessel") << "the key came from the dialog, not from a file";
        EXPECT_TRUE(engine->unmounts.empty());
    }
}

TEST_F(TfmmainInstance, ForwardedLinesCloseAndOpenAndLeaveTheWindowAsItWas)
{
    ASSERT_TRUE(start("prog"));
    Tfmmain& w = window();
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString())));
    w.SlotsArea().SetSelectedSlot(0);

    // No drive on Y: the selected Z stays open.
    forward("prog /u /d=y");
    EXPECT_TRUE(engine->unmounts.empty());
    EXPECT_FALSE(w.Messages().Quiet());

    forward("prog " + q(drive));
    EXPECT_EQ(engine->mounts.size(), 1u);

    forward("prog /u /d=z");
    ASSERT_EQ(engine->unmounts.size(), 1u);
    EXPECT_EQ(engine->unmounts[0].letter, "Z");
    EXPECT_EQ(engine->unmounts[0].force, 1);
    EXPECT_FALSE(w.Messages().Quiet());
    EXPECT_TRUE(w.Instance().ReceiverActive());

    // "q" from another instance is ignored: the program opens and goes on.
    forward("prog " + q(other) + " /q");
    ASSERT_EQ(engine->mounts.size(), 2u) << lastMessage();
    EXPECT_EQ(engine->mounts[1].file, other);
    forward("prog /ua /q");
    ASSERT_EQ(engine->unmounts.size(), 2u);
    EXPECT_EQ(engine->unmounts[1].force, 1);
    EXPECT_FALSE(w.Messages().Quiet());
    waitUntil([&] { return false; }, 100ms);
    EXPECT_TRUE(w.Instance().ReceiverActive());

    // Errors of a forwarded close stay unseen, but later ones are shown again.
    engine->unmountResults["Z"] = { 4 };
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString())));
    const size_t shown = dialogs.messages().size();
    forward("prog /u /d=z");
    EXPECT_EQ(dialogs.messages().size(), shown);
    engine->unmountResults["Z"] = { 4 };
    w.SlotsArea().SetSelectedSlot(w.SlotsArea().Slots().SlotIndexOfLetter("Z"));
    w.Drives().UnmountDrive(false);
    EXPECT_GT(dialogs.messages().size(), shown);

    // "qa" ends the running program after the action.
    forward("prog /ua /qa");
    EXPECT_TRUE(waitUntil([&] { return !w.Instance().ReceiverActive(); }));
}

TEST_F(TfmmainInstance, MessagesOfOtherProgramsThroughTheMailslot)
{
    ASSERT_TRUE(start("prog"));
    Tfmmain& w = window();
    ASSERT_TRUE(w.Instance().ReceiverActive());
    w.Keys().ClearCurrentKey();

    // "MO" with a command text: read-only, letter G, the password cached.
    const std::string text = drive + " /read /lw G";
    sendToWindow({ "MO", "mo-passwort", text, "NNN" });
    ASSERT_TRUE(waitUntil([&] { return engine->mounts.size() == 1; })) << lastMessage();
    EXPECT_EQ(engine->mounts[0].file, drive);
    EXPECT_EQ(engine->mounts[0].letter, "G");
    EXPECT_EQ(engine->mounts[0].readOnlyFlag, 1);
    EXPECT_EQ(engine->mounts[0].key, "mo-passwort");

    // "MT" on the open drive: the window comes to the front, nothing opens.
    EXPECT_FALSE(w.isVisible());
    sendToWindow({ "MT", drive, "H", "NN" });
    EXPECT_TRUE(waitUntil([&] { return w.isVisible(); }));
    EXPECT_EQ(engine->mounts.size(), 1u);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // "MO" with a file and a letter: read-write.
    sendToWindow({ "MO", "zweites", other, "k" });
    ASSERT_TRUE(waitUntil([&] { return engine->mounts.size() == 2; }));
    EXPECT_EQ(engine->mounts[1].letter, "K");
    EXPECT_EQ(engine->mounts[1].readOnlyFlag, 0);

    // "NP": asked first; No keeps the key, Yes hands it over.
    std::vector<vmq::MessageAnswer> answers { { vmq::mrNo, false }, { vmq::mrYes, false } };
    dialogs.onMessage([&](const vmq::MessageRequest&) {
        const vmq::MessageAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    const size_t before = dialogs.messages().size();
    sendToWindow({ "NP", "uebergeben", "NN", "NN" });
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages().size() == before + 1; }));
    EXPECT_EQ(dialogs.lastMessage().text.toStdString(),
        "Eine andere Anwendung möchte das aktuelle Passwort setzen.\r\nSoll die Übergabe durchgeführt werden?");
    EXPECT_FALSE(w.Keys().Material().hasKey());
    sendToWindow({ "NP", "uebergeben", "NN", "NN" });
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages().size() == before + 2; }));
    EXPECT_TRUE(w.Keys().Material().keyHandedOver);
    EXPECT_EQ(w.Keys().Material().clearCurrentKeyCopy().view(), "uebergeben");

    // Another user, another computer, five fields: nothing.
    w.Keys().ClearCurrentKey();
    const std::string body = vmq::EncodeInstanceMessage({ "MT", other, "L", "NN" }, vmq::kDefaultInstanceKey);
    w.Instance().receiverNewMessage(vmq::TALMailSlot::ComputerName(), body + "\r\n", "nobody");
    w.Instance().receiverNewMessage("anderer-rechner", body + "\r\n", getuid() == 0 ? "root" : "");
    vmq::TALMailSlot sender;
    sender.SetMailBox("ZIVADUR");
    sender.Send(".", vmq::EncodeInstanceMessage({ "MT", other + "###x", "L", "NN" }, vmq::kDefaultInstanceKey));
    waitUntil([&] { return false; }, 300ms);
    EXPECT_EQ(engine->mounts.size(), 2u);
    EXPECT_EQ(dialogs.messages().size(), before + 2);
}

TEST_F(TfmmainInstance, CompanionHearsOfEachCloseBeforeItHappens)
{
    std::vector<size_t> unmountsAtPause;
    services.companionPause = [&](int ms) {
        EXPECT_EQ(ms, 500);
        unmountsAtPause.push_back(engine->unmounts.size());
    };
    ASSERT_TRUE(start("prog"));
    Tfmmain& w = window();
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString())));

    // Without the companion: no notice, no pause.
    w.SlotsArea().SetSelectedSlot(0);
    ASSERT_TRUE(w.Drives().UnmountDrive(false));
    EXPECT_TRUE(unmountsAtPause.empty());

    vmq::NamedMutex companion;
    ASSERT_TRUE(companion.create("Kelvarin1"));
    vmq::TALMailSlot receiver;
    receiver.SetMailBox("VMCPSEC");
    receiver.SetCheckInterval(10);
    std::vector<std::string> notices;
    receiver.OnNewMessage = [&](vmq::TALMailSlot*, const std::string&, const std::string&, const std::string& text) {
        notices.push_back(text);
    };
    receiver.SetActive(true);
    ASSERT_TRUE(receiver.Active());

    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString())));
    engine->unmountResults["Z"] = { 7, 0 }; // files open: tried once more
    w.SlotsArea().SetSelectedSlot(0);
    w.Drives().UnmountDrive(false);
    ASSERT_EQ(engine->unmounts.size(), 3u);
    EXPECT_EQ(unmountsAtPause, (std::vector<size_t> { 1, 2 }));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[0], "DOWN###Z###\r\n");
    EXPECT_EQ(notices[1], "DOWN###Z###\r\n");
}

TEST_F(TfmmainInstance, ElevatedRestartActions)
{
    ASSERT_TRUE(start("prog"));
    Tfmmain& w = window();
    w.Instance().RunElevatedAction("rf");
    EXPECT_EQ(w.Nav().CurrentPage(), Page::Settings);
    w.Instance().RunElevatedAction("b");
    EXPECT_EQ(w.Nav().CurrentPage(), Page::Tools);
    w.Instance().RunElevatedAction("f");
    EXPECT_EQ(w.Nav().CurrentPage(), Page::Create);
    EXPECT_FALSE(w.Wizard().FatInsteadOfNtfs());

    auto* overwrite = child<QCheckBox>("cbOverwriteNT");
    const bool was = overwrite->isChecked();
    w.Instance().RunElevatedAction("opf");
    EXPECT_NE(overwrite->isChecked(), was);

    ASSERT_TRUE(start("prog"));
    window().Instance().RunElevatedAction("e");
    EXPECT_EQ(window().Nav().CurrentPage(), Page::Create);
    ASSERT_TRUE(start("prog"));
    window().Instance().RunElevatedAction("w");
    EXPECT_EQ(window().Nav().CurrentPage(), Page::Create);
    window().Instance().RunElevatedAction("unbekannt");

    // The restarted program reads its action once it is shown, in any case of the switch.
    ASSERT_TRUE(startWith({ "prog", "/ELEV=rf" }));
    EXPECT_NE(window().Nav().CurrentPage(), Page::Settings);
    window().show();
    EXPECT_TRUE(waitUntil([&] { return window().Nav().CurrentPage() == Page::Settings; }));
}

// A second program start with a drive file hands it over and ends; the first opens the drive.
class TfmmainSecondStart : public TfmmainEngineFixture {
protected:
    // The first program running, with a new drive of this name made and its password cached.
    Tfmmain& runningWithDrive(const char* name)
    {
        services.arguments = { "prog" };
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        EXPECT_TRUE(w.Instance().ReceiverActive());
        drive = fx.sub(name);
        makeDrive(*w.Engine(), fx, drive, SecureString("geheim"));
        w.Keys().SetCachedPassword("geheim", std::string());
        return w;
    }
    std::string drive;
};

TEST_F(TfmmainSecondStart, DriveFileOfASecondStartOpensInTheFirst)
{
    Tfmmain& w = runningWithDrive("Zweitstart.vmq");

    QProcess second;
    ASSERT_TRUE(runSecondStart(second, drive)) << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    ASSERT_TRUE(waitUntil([&] { return w.SlotsArea().OpenDriveCount() == 1; }, 10s));
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    EXPECT_EQ(readFile(vmq::DriveLetters::mountPoint(w.SlotsArea().Slots()[0].Letter[0]) + "/brief.txt"),
        "Sehr geehrte Damen und Herren");
}

// A drive file whose name holds a double quote cannot travel in the hand-over's line: the second
// start says so and hands nothing over, and the drives of the running window stay as they are.
TEST_F(TfmmainSecondStart, AQuotedFileNameIsNotHandedOverAsSwitches)
{
    Tfmmain& w = runningWithDrive("Offen.vmq");
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString())));
    ASSERT_EQ(w.SlotsArea().OpenDriveCount(), 1);

    ASSERT_EQ(::mkdir(fx.sub("x\" -k=").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(fx.sub("x\" -k=/dev").c_str(), 0700), 0);
    size_t questions = 0;
    dialogs.onMessage([&](const vmq::MessageRequest& m) {
        if (m.text.startsWith("Eine andere Anwendung"))
            ++questions;
        return vmq::MessageAnswer { vmq::mrNo, false };
    });
    for (const std::string& name : { fx.sub("Urlaub 2025\" -ua \"Fotos.vmq"), fx.sub("x\" -k=/dev/zero \"y.vmq") }) {
        std::ofstream(name) << std::string(4096, 'q');
        QProcess second;
        ASSERT_TRUE(runSecondStart(second, name)) << name;
        const QString said = QString::fromUtf8(second.readAllStandardError());
        // The message's text stays off standard error (it may hold what was typed); its box is reported.
        EXPECT_TRUE(said.contains("unanswered message (TfmYesNoDlg): Velmorande Quor Fehler")) << said.toStdString();

        // Messages are served in their order: once this one is asked, the second start's would have been served.
        const size_t before = questions;
        sendToWindow({ "NP", "marke", "NN", "NN" });
        ASSERT_TRUE(waitUntil([&] { return questions == before + 1; }, 10s)) << name;
        ASSERT_EQ(w.SlotsArea().OpenDriveCount(), 1) << name;
        EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    }
}
