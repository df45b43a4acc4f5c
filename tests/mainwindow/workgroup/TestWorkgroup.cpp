/*
 * Tests the workgroup marker, a .vmn INI file beside a drive file that lists the drive's writer,
 * its readers and messages left for the writer, together with the area that keeps it up to date.
 * The WorkgroupMarkerFile tests drive WorkgroupMarker directly. WorkgroupAlone builds a
 * WorkgroupArea over a recording host, whose callbacks and messages all append to one call list,
 * so the order of questions, write tests and pauses can be compared. The Workgroup fixture builds
 * the whole window over a MountingEngine and a shared folder taken for a cloud folder. ScopedRoot
 * lets two windows act as two computers on one folder.
 */
#include "RecordingMessages.h"
#include "RecordingEngine.h"
#include "TfmmainFixture.h"

#include "core/AccountIdentity.h"
#include "core/TfmYesNoDlg.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/services/WorkgroupTimerChoice.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/services/DriveChecks.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/workgroup/WorkgroupMarker.h"
#include "platform/DriveLetters.h"
#include "platform/IniFile.h"
#include "platform/SystemRoot.h"
#include "mainwindow/common/MessageDialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmqtest;

namespace {

// A file that cannot be opened yields an empty string, because inserting a buffer that gives no
// characters leaves the string stream empty.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode, so the CRLF line ends in the test texts reach the file byte for byte.
void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An engine that mounts: a drive opened for writing gets a writable folder behind its letter,
// one opened read-only none (its root cannot be written).
class MountingEngine : public RecordingEngine {
public:
    // Each writable mount gets a folder named after its letter under this root.
    std::string mountRoot;
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file, int32_t& cacheFlag,
        int32_t& readOnlyFlag, const char* engineKey) override
    {
        // The recording base decides the result; readOnlyFlag is read after the call, as the base
        // left it.
        const int32_t r = RecordingEngine::Mount(fixed, offset, letter, file, cacheFlag, readOnlyFlag, engineKey);
        if (r == 0 && readOnlyFlag == 0) {
            const std::string folder = mountRoot + "/" + letter;
            QDir().mkpath(QString::fromStdString(folder));
            // Mapping the letter to a real folder lets later write tests on that letter find
            // something writable; read-only mounts get no mapping.
            EXPECT_TRUE(vmq::DriveLetters::assign(letter[0], folder));
        }
        return r;
    }
    int32_t UnMount(const std::string& letter, int32_t& force) override
    {
        // Only a successful unmount gives the letter back, mirroring Mount.
        const int32_t r = RecordingEngine::UnMount(letter, force);
        if (r == 0)
            EXPECT_TRUE(vmq::DriveLetters::release(letter[0]));
        return r;
    }
};

// Points the system root at `path` while it lives: the other computer of a two-window test.
class ScopedRoot {
public:
    // Keeps the variable's earlier value so the destructor can put it back when the scope ends.
    explicit ScopedRoot(const std::string& path) : m_previous(std::getenv("VMQ_SYSTEM_ROOT"))
    {
        ::setenv("VMQ_SYSTEM_ROOT", path.c_str(), 1);
    }
    ~ScopedRoot() { ::setenv("VMQ_SYSTEM_ROOT", m_previous.c_str(), 1); }

private:
    std::string m_previous;
};

// Returns the path so a call can feed a services field or LocalAccountSid directly.
std::string writeMachineId(const std::string& path, const std::string& id)
{
    writeAll(path, id + "\n");
    return path;
}

} // namespace

TEST(WorkgroupMarkerFile, PathReplacesTheExtensionAndADriveNamedLikeAMarkerHasNone)
{
    // Only the last extension is replaced ("Team.tar.vmqy" gives "Team.tar.vmn"), a dot in a
    // folder name is not taken for one, and a drive already ending in .vmn in any case, like an
    // empty path, has no marker.
    const std::pair<QString, QString> cases[] = {
        { "/s/Team.vmq", "/s/Team.vmn" },
        { "/s/Team", "/s/Team.vmn" },
        { "/s/a.b/Team", "/s/a.b/Team.vmn" },
        { "/s/Team.tar.vmqy", "/s/Team.tar.vmn" },
        { "/s/Team.vmn", "" },
        { "/s/Team.VMN", "" },
        { "", "" },
    };
    for (const auto& [drive, marker] : cases)
        EXPECT_EQ(vmq::WorkgroupMarker::PathFor(drive), marker) << drive.toStdString();
}

// Traced: S-A takes Name_0 and S-B Name_1, removing S-A frees 0, so S-C gets Name_0 as the lowest
// free number.
TEST(WorkgroupMarkerFile, ReadersTakeTheFirstFreeNumberAndMessagesStayOneCrLfLine)
{
    TempSystemRoot root;
    const QString drive = QString::fromStdString(root.sub("Team.vmq"));
    vmq::WorkgroupMarker marker(drive);
    ASSERT_TRUE(marker.Load());
    EXPECT_FALSE(marker.Exists());
    marker.AddReader("S-A");
    marker.AddReader("S-B");
    // The lower-case id still finds "S-A", so lookups ignore case.
    ASSERT_TRUE(marker.RemoveReader("s-a")); // found without regard to case
    // A third reader must not overwrite the second one's entry (a count would give Name_1).
    marker.AddReader("S-C");
    marker.SetWriter("S-W");
    marker.AddMessage("S-W", "erste");
    // The CR and LF in this text must not start a new line or section in the file.
    marker.AddMessage("S-W", "zweite\r\n[Writer]\nName=S-X <b>");
    ASSERT_TRUE(marker.Save());

    const std::string bytes = readAll(root.sub("Team.vmn"));
    // The reader section keeps its entries in the order they were written, not sorted by number.
    EXPECT_NE(bytes.find("[Reader]\r\nName_1=S-B\r\nName_0=S-C\r\n"), std::string::npos) << bytes;
    // Two messages for one writer join with ";" and each CR or LF becomes a space, so "\r\n" turns
    // into two spaces and the text stays on one CRLF line; the "<b>" is stored as typed.
    EXPECT_NE(bytes.find("S-W=erste;zweite  [Writer] Name=S-X <b>\r\n"), std::string::npos) << bytes;
    vmq::WorkgroupMarker again(drive);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Writer(), "S-W");
    EXPECT_EQ(again.Readers(), QStringList({ "S-B", "S-C" }));
    // FindOwnEntry gives a reader's position in Readers() ({S-B, S-C}, so 1), 0 for the writer,
    // and -1 when the id holds no entry of the asked kind.
    EXPECT_EQ(again.FindOwnEntry("S-C", true), 1);
    EXPECT_EQ(again.FindOwnEntry("S-W", false), 0);
    EXPECT_EQ(again.FindOwnEntry("S-B", false), -1);
}

// A symbolic link already standing at the marker path is neither read nor written through.
TEST(WorkgroupMarkerFile, APlantedLinkIsReplacedAndItsTargetLeftAlone)
{
    TempSystemRoot root;
    const std::string target = root.sub("elsewhere.txt");
    writeAll(target, "[Writer]\r\nName=S-EVIL\r\n");
    // The link points at a file that looks like a valid marker naming another writer.
    ASSERT_EQ(::symlink(target.c_str(), root.sub("Team.vmn").c_str()), 0);
    vmq::WorkgroupMarker marker(QString::fromStdString(root.sub("Team.vmq")));
    ASSERT_TRUE(marker.Load());
    EXPECT_TRUE(marker.Writer().isEmpty()); // not read through the link either
    marker.SetWriter("S-ME");
    ASSERT_TRUE(marker.Save());
    // lstat looks at the marker path itself, not at what a link there would point to.
    struct stat st {};
    ASSERT_EQ(::lstat(root.sub("Team.vmn").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The link's target keeps its bytes; only the marker path is replaced by a regular file.
    EXPECT_EQ(readAll(target), "[Writer]\r\nName=S-EVIL\r\n");
    EXPECT_EQ(readAll(root.sub("Team.vmn")), "[Writer]\r\nName=S-ME\r\n");
}

namespace {

// What the workgroup asks of the window, recorded; the options and the answers set by the test.
// The workgroup options and its cloud communication on.
vmq::ProgramOptions workgroupOn()
{
    // Both switches are needed for conflict questions and messages; the tests turn each off to
    // show this.
    vmq::ProgramOptions options;
    options.Workgroup = true;
    options.InterComCloud = true;
    return options;
}

// The timers' choice, which wants both; the write tests and the pauses are recorded with the
// messages.
class RecordingWorkgroupHost : public vmq::WorkgroupTimerChoice {
public:
    // Both timers are always wanted here, so only the options and the program's end decide whether
    // they run.
    bool IntercomWanted() const override { return true; }
    bool LazySyncWanted() const override { return true; }

    // The callbacks capture this host, so they stay valid only while the host lives.
    WorkgroupArea::Services services()
    {
        WorkgroupArea::Services s;
        // Answers true only for protectedFolder, which is empty unless a test sets it; the throw
        // stands in for a check that fails.
        s.isFolderWriteProtected = [this](const std::string& folder) {
            if (folderTestThrows)
                throw std::runtime_error("no answer");
            return folder == protectedFolder;
        };
        // Every drive counts as write-protected, and each call records its letter so the lazy-sync
        // tests can see which drives were tested.
        s.isDriveWriteProtected = [this](char letter) {
            calls.push_back(std::string("write test ") + letter);
            return true;
        };
        // Records the wait instead of sleeping, keeping the tests fast and the pause visible.
        s.pause = [this](int milliseconds) { calls.push_back("pause " + std::to_string(milliseconds)); };
        return s;
    }

    bool folderTestThrows = false;
    std::string protectedFolder;
    vmq::SlotService slotService;
    // The area starts and stops these; the tests read isActive on them.
    QTimer intercom, lazySync;
    std::vector<std::string> calls;
};

class WorkgroupAlone : public ::testing::Test {
protected:
    // The question by its countdown, the input by its caption, prompt and preset text, and all
    // other lines verbatim, go into host.calls.
    void SetUp() override
    {
        // The questions in order with the host's calls: the conflict question by its countdown,
        // the message to the writer by its caption, prompt and preset text.
        messages.onTold = [this](const QString& line) {
            // "ask N" records the countdown seconds the question was asked with, so an
            // auto-closing question can be told apart.
            if (line.startsWith("buttons: "))
                host.calls.push_back("ask " + std::to_string(messages.lastSeconds));
            else if (line.startsWith("input: "))
                host.calls.push_back(line.mid(7).toStdString());
            else
                host.calls.push_back(line.toStdString());
        };
        // The temporary root is the only cloud folder, so drives under it count as being in one
        // and "/anderswo/..." does not.
        host.slotService.SetCloudFolders({ QString::fromStdString(root.path()) });
        drive = root.sub("Team.vmq");
        area.SetIdentity("S-ME");
    }
    // Builds a fresh IniFile on each call, so each read sees the file as it is now.
    vmq::IniFile marker() const { return vmq::IniFile(QString::fromStdString(root.sub("Team.vmn"))); }
    // Fills a slot without mounting, so the area's timers and UnregisterAllMarkers see an open
    // drive.
    void occupy(int slot, const std::string& letter, const std::string& path, bool readOnly)
    {
        host.slotService.Edit(slot).Letter = letter;
        host.slotService.Edit(slot).Path = path;
        host.slotService.Edit(slot).ReadOnly = readOnly;
    }

    TempSystemRoot root;
    RecordingWorkgroupHost host;
    RecordingMessages messages;
    vmq::ProgramOptions options = workgroupOn();
    vmq::ProgramRun run;
    // Members are built in declaration order, so run, messages, options and the host exist before
    // the area takes them by reference.
    WorkgroupArea area { run, messages, options, host.slotService, host.intercom, host.lazySync, host, host.services() };
    std::string drive;
};

} // namespace

TEST_F(WorkgroupAlone, MarkersOnlyWithTheOptionAndOnlyInAWritableFolder)
{
    // With the option off, RegisterMarker still reports success but writes no file.
    options.Workgroup = false;
    EXPECT_TRUE(area.RegisterMarker(drive, false));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("Team.vmn"))));

    options.Workgroup = true;
    host.protectedFolder = root.path();
    // A write-protected folder and a failing write test both refuse the marker, and neither leaves
    // a file behind.
    EXPECT_FALSE(area.RegisterMarker(drive, false));
    host.protectedFolder.clear();
    host.folderTestThrows = true;
    EXPECT_FALSE(area.RegisterMarker(drive, false));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("Team.vmn"))));
    host.folderTestThrows = false;

    // Two readers, the first goes, a third takes its number; the writer's entry goes with its close.
    ASSERT_TRUE(area.RegisterMarker(drive, true));
    area.SetIdentity("S-TWO");
    ASSERT_TRUE(area.RegisterMarker(drive, true));
    area.SetIdentity("S-ME");
    ASSERT_TRUE(area.UnregisterMarker(drive, true));
    EXPECT_EQ(marker().sectionValues("Reader"), QStringList({ "Name_1=S-TWO" }));
    area.SetIdentity("S-THREE");
    ASSERT_TRUE(area.RegisterMarker(drive, true));
    area.SetIdentity("S-ME");
    ASSERT_TRUE(area.RegisterMarker(drive, false));
    EXPECT_EQ(marker().readString("Writer", "Name"), "S-ME");
    // The slot must hold this drive writable for UnregisterAllMarkers to remove the writer entry;
    // the reader entries of other ids remain.
    occupy(4, "W", drive, false);
    ASSERT_TRUE(area.UnregisterAllMarkers());
    EXPECT_FALSE(marker().valueExists("Writer", "Name"));
    EXPECT_EQ(marker().sectionValues("Reader"), QStringList({ "Name_1=S-TWO", "Name_0=S-THREE" }));
}

TEST_F(WorkgroupAlone, TheConflictQuestionAndItsThreeAnswers)
{
    // A writer entry with the own identity is not a conflict.
    writeAll(root.sub("Team.vmn"), "[Writer]\r\nName=S-ME\r\n");
    EXPECT_FALSE(area.CheckWriteConflict(drive)) << "the own entry is no conflict";
    writeAll(root.sub("Team.vmn"), "[Writer]\r\nName=S-OTHER\r\n");
    // Each option is turned off in turn and back on; either one off skips the question.
    for (bool* off : { &options.Workgroup, &options.InterComCloud }) {
        *off = false;
        EXPECT_FALSE(area.CheckWriteConflict(drive));
        *off = true;
    }
    area.SetReadOnlyChosen(true);
    EXPECT_FALSE(area.CheckWriteConflict(drive));
    area.SetReadOnlyChosen(false);
    // A drive outside every cloud folder is never asked about.
    EXPECT_FALSE(area.CheckWriteConflict("/anderswo/Team.vmq"));
    // None of the cases above asked a question or reached the host.
    EXPECT_TRUE(host.calls.empty());

    // With the recorded answer 1 the call returns false and the caller opens; with 0 it returns
    // true and nothing is opened.
    messages.buttonChosen = 1;
    EXPECT_FALSE(area.CheckWriteConflict(drive));
    messages.buttonChosen = 0;
    EXPECT_TRUE(area.CheckWriteConflict(drive));
    // Answer 2 leads to the input prompt; with nothing typed no Messages section is written and
    // the open is still refused.
    messages.buttonChosen = 2;
    EXPECT_TRUE(area.CheckWriteConflict(drive)) << "a message cancelled still opens nothing";
    EXPECT_FALSE(marker().sectionExists("Messages"));
    messages.typed = "Bitte";
    EXPECT_TRUE(area.CheckWriteConflict(drive));
    // Every question used the 10-second countdown, and the prompt appears only for the two answers
    // of 2.
    EXPECT_EQ(host.calls, std::vector<std::string>({ "ask 10", "ask 10", "ask 10",
                              "Nachricht an Schreiber|Kurznachricht|Bitte das Laufwerk freigeben!", "ask 10",
                              "Nachricht an Schreiber|Kurznachricht|Bitte das Laufwerk freigeben!" }));
    // The text is stored under the writer's identity, and the drive is then watched for its
    // release.
    EXPECT_EQ(marker().readString("Messages", "S-OTHER"), "Bitte");
    EXPECT_EQ(area.MessagesLeft(), QStringList({ QString::fromStdString(drive) }));
}

TEST_F(WorkgroupAlone, TimersShowOwnMessagesRefreshReadOnlyDrivesAndStopWhenTheProgramEnds)
{
    // One message for the own identity on the writable drive, one on a read-only drive that must
    // never appear.
    writeAll(root.sub("Team.vmn"), "[Messages]\r\nS-ME=hallo\r\n");
    writeAll(root.sub("Leser.vmn"), "[Messages]\r\nS-ME=nie gezeigt\r\n");
    occupy(0, "X", drive, false);
    occupy(3, "Y", root.sub("Leser.vmq"), true);
    area.tmrIntercomTimer();
    ASSERT_EQ(host.calls.size(), 1u);
    // The message is shown in bold inside the text passed on.
    EXPECT_NE(host.calls[0].find("<b>hallo</b>"), std::string::npos) << host.calls[0];
    EXPECT_TRUE(host.intercom.isActive());
    // The message was taken from the file once shown, so a second tick has nothing to show.
    area.tmrIntercomTimer();
    EXPECT_EQ(host.calls.size(), 1u) << "each message once";

    host.calls.clear();
    area.tmrLazySyncTimer();
    // Lazy sync tests only the read-only drive Y and pauses 100 ms after it; the writable X is
    // skipped.
    EXPECT_EQ(host.calls, std::vector<std::string>({ "write test Y", "pause 100" }));
    EXPECT_TRUE(host.lazySync.isActive());

    // Once the session ends both handlers do nothing and stop their timers.
    run.SessionEnding = true;
    host.calls.clear();
    area.tmrIntercomTimer();
    area.tmrLazySyncTimer();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(host.intercom.isActive());
    EXPECT_FALSE(host.lazySync.isActive());
}

// The window with the workgroup options on, over an engine that mounts, and a shared folder
// that counts as a cloud folder.
class Workgroup : public TfmmainFixture {
protected:
    // The engine, mount root and machine id must be in the services before window() builds the
    // window; FormCreate runs before the options are switched on.
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        shared = root.sub("shared");
        QDir().mkpath(QString::fromStdString(shared));
        drive = shared + "/Team.vmq";
        marker = shared + "/Team.vmn";
        // A 4096-byte drive file, so the drive path exists for the open.
        writeAll(drive, std::string(4096, 'd'));
        services.machineIdFile = QString::fromStdString(writeMachineId(root.sub("machine-id"), kOwnMachine));
        engine->mountRoot = root.sub("mounts");
        engine->probes[drive] = { 0, 0, 5 };
        services.openCloseEngine = engine;
        Tfmmain& w = window();
        ASSERT_TRUE(w.FormCreate());
        enableWorkgroup(w);
    }
    // The workgroup options on, and the shared folder taken for a cloud folder.
    void enableWorkgroup(Tfmmain& w)
    {
        // Clicking only when unchecked makes the box's handler turn the option on, never off.
        auto* box = vmqtest::child<QCheckBox>(w, "cbUseWorkgroup");
        if (!box->isChecked())
            box->click();
        // The shared folder is the third cloud folder; the first two are empty.
        w.findChild<DriveSlots*>()->SetCloudFolders({ QString(), QString(), QString::fromStdString(shared) });
    }
    bool open(Tfmmain& w, const std::string& letter, bool readOnly)
    {
        // Caches a password, so the mount request needs no key prompt.
        w.Keys().SetCachedPassword("k", "/k.vmk");
        return w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString::fromStdString(letter), readOnly));
    }
    WorkgroupArea& area(Tfmmain& w) { return w.Workgroup(); }
    vmq::IniFile markerFile() { return vmq::IniFile(QString::fromStdString(marker)); }
    // Another computer's entries, written as its program would.
    void writeMarker(const std::string& text) { writeAll(marker, text); }
    // Writes through IniFile, as another computer's program would, without the window knowing.
    void addEntry(const QString& section, const QString& key, const QString& value)
    {
        vmq::IniFile file(QString::fromStdString(marker));
        ASSERT_TRUE(file.writeString(section, key, value));
    }

    // Two fixed machine ids, so one user id gives two different identities.
    static constexpr const char* kOwnMachine = "00112233445566778899aabbccddeeff";
    static constexpr const char* kOtherMachine = "ffeeddccbbaa99887766554433221100";
    std::string shared, drive, marker;
    // The same engine is handed to the services in SetUp, so the test can reach the mounts it
    // made.
    std::shared_ptr<MountingEngine> engine = std::make_shared<MountingEngine>();
};

TEST_F(Workgroup, IdentityIsTheLocalAccountFormOfTheMachineAndTheUser)
{
    const QString sid = child<QLabel>(window(), "lblSID")->text();
    // The label's identity comes from the effective user id and the fixture's machine-id file.
    EXPECT_EQ(sid.toStdString(), vmq::LocalAccountSid(::geteuid(), services.machineIdFile.toStdString()));
    EXPECT_TRUE(sid.startsWith("S-1-5-21-857870592-"));
    EXPECT_EQ(area(window()).Identity(), sid);
}

TEST_F(Workgroup, OpeningAndClosingKeepTheMarkerAndACloseKeepsTheOptions)
{
    Tfmmain& w = window();
    const QString me = w.Workgroup().Identity();
    // A writable open records the own identity as writer.
    ASSERT_TRUE(open(w, "X", false));
    ASSERT_FALSE(w.SlotsArea().Slots()[0].ReadOnly);
    EXPECT_EQ(markerFile().readString("Writer", "Name"), me);
    // A reader on another computer.
    addEntry("Reader", "Name_0", "S-OTHER");

    // The intercom timer polls every 3000 ms while a drive is open with the options on.
    EXPECT_TRUE(child<QTimer>(w, "tmrIntercom")->isActive());
    EXPECT_EQ(child<QTimer>(w, "tmrIntercom")->interval(), 3000);
    w.Drives().CloseSlotDrive(0);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    // Closing removes only the own writer entry; the other computer's reader entry stays.
    const vmq::IniFile after = markerFile();
    EXPECT_TRUE(after.readString("Writer", "Name").isEmpty());
    EXPECT_EQ(after.readString("Reader", "Name_0"), "S-OTHER");
    // The close gives the controls and timers back as the options say.
    EXPECT_TRUE(child<QCheckBox>(w, "cbInterCom")->isEnabled());
    EXPECT_TRUE(child<QTimer>(w, "tmrIntercom")->isActive());
    EXPECT_TRUE(child<QTimer>(w, "tmrLazySync")->isActive());

    // With the options off nothing is written and the close leaves the timers off.
    child<QCheckBox>(w, "cbUseWorkgroup")->click();
    ::unlink(marker.c_str());
    ASSERT_TRUE(open(w, "X", false));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker)));
    w.Drives().CloseSlotDrive(0);
    EXPECT_FALSE(child<QCheckBox>(w, "cbInterCom")->isEnabled());
    EXPECT_FALSE(child<QTimer>(w, "tmrIntercom")->isActive());
}

TEST_F(Workgroup, TwoMessagesShowInOneEscapedWarningOnceAndAReadOnlyDriveGetsNone)
{
    Tfmmain& w = window();
    const QString me = w.Workgroup().Identity();
    ASSERT_TRUE(open(w, "X", false));
    // Two messages in one value, separated by ";", with HTML in the second.
    addEntry("Messages", me, "Bitte freigeben;<b>jetzt</b>");
    area(w).tmrIntercomTimer();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The drive path and the message are HTML-escaped in the warning, so the sender's tags show as
    // text.
    EXPECT_EQ(dialogs.lastMessage().text,
        "<b>ACHTUNG: Betrifft Laufwerk X</b><br>Quor Datei: " + QString::fromStdString(drive).toHtmlEscaped()
            + "<br><br>Sie haben folgende Nachricht von einem anderen Nutzer erhalten:<br><br>"
              "<b>Bitte freigeben;&lt;b&gt;jetzt&lt;/b&gt;</b>");
    // A shown message is removed from the marker, so the second tick shows nothing.
    EXPECT_FALSE(markerFile().valueExists("Messages", me));
    EXPECT_TRUE(child<QTimer>(w, "tmrIntercom")->isActive());
    area(w).tmrIntercomTimer();
    EXPECT_EQ(dialogs.messages().size(), 1u);

    w.Drives().CloseSlotDrive(0);
    ASSERT_TRUE(open(w, "Y", true));
    ASSERT_TRUE(w.SlotsArea().Slots()[0].ReadOnly);
    // A read-only open registers the identity as a reader at the first free number.
    EXPECT_EQ(markerFile().readString("Reader", "Name_0"), me);
    addEntry("Messages", me, "an den Leser");
    // Messages for a reader are neither shown nor removed.
    area(w).tmrIntercomTimer();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(markerFile().valueExists("Messages", me));
    // The lazy-sync run looks at each read-only drive once, with its pause.
    pauses.clear();
    // The one read-only drive is checked once, with one 100 ms pause.
    area(w).tmrLazySyncTimer();
    EXPECT_EQ(pauses, std::vector<int>({ 100 }));
    EXPECT_TRUE(child<QTimer>(w, "tmrLazySync")->isActive());
}

TEST_F(Workgroup, ConflictQuestionOnlyForAnotherIdentityInACloudFolderWithTheOptionsOn)
{
    Tfmmain& w = window();
    // Same user on a different machine id, so a different identity that the program must treat as
    // another computer.
    const QString sameUidElsewhere = QString::fromStdString(vmq::LocalAccountSid(::geteuid(),
        writeMachineId(root.sub("other-id"), kOtherMachine)));
    ASSERT_NE(sameUidElsewhere, w.Workgroup().Identity());

    // The own identity as writer asks nothing.
    writeMarker("[Writer]\r\nName=" + w.Workgroup().Identity().toStdString() + "\r\n");
    EXPECT_FALSE(w.Workgroup().CheckWriteConflict(drive));
    EXPECT_TRUE(dialogs.messages().empty());

    writeMarker("[Writer]\r\nName=" + sameUidElsewhere.toStdString() + "\r\n");
    // Cloud option off, read-only chosen, or the folder no longer a cloud folder: each skips the
    // question with no dialog.
    child<QCheckBox>(w, "cbCloudWorkgroup")->setChecked(false);
    EXPECT_FALSE(w.Workgroup().CheckWriteConflict(drive));
    child<QCheckBox>(w, "cbCloudWorkgroup")->setChecked(true);
    child<QRadioButton>(w, "rbRead")->setChecked(true);
    EXPECT_FALSE(w.Workgroup().CheckWriteConflict(drive));
    child<QRadioButton>(w, "rbReadWrite")->setChecked(true);
    w.findChild<DriveSlots*>()->SetCloudFolders({});
    EXPECT_FALSE(w.Workgroup().CheckWriteConflict(drive));
    EXPECT_TRUE(dialogs.messages().empty());
    // Switches the options and the cloud folder back on for the questions that follow.
    enableWorkgroup(w);

    // "Öffnen": the caller opens.
    dialogs.answer(vmq::mrYes);
    EXPECT_FALSE(w.Workgroup().CheckWriteConflict(drive));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Das Laufwerk ist bereits von einem anderen Rechner aus mit"));
    EXPECT_EQ(dialogs.lastMessage().buttonCaptions.value(0), "Öffnen");
    EXPECT_EQ(dialogs.lastMessage().buttonCaptions.value(1), "Nachricht");
    // Only buttons 0, 1 and 3 are checked here; the question closes itself after 10 seconds.
    EXPECT_EQ(dialogs.lastMessage().buttonCaptions.value(3), "Abbruch");
    EXPECT_EQ(dialogs.lastMessage().autoCloseSeconds, 10);
    // "Abbruch": not now, nothing written.
    dialogs.answer(vmq::mrCancel);
    EXPECT_TRUE(w.Workgroup().CheckWriteConflict(drive));
    EXPECT_FALSE(markerFile().sectionExists("Messages"));
    // "Nachricht": the preset text, typed over with a line break, goes to the writer as one entry.
    QString prompt;
    // Stands in for the input dialog: records caption, prompt and preset text, then types a text
    // with a line break and accepts.
    dialogs.onDialog([&prompt](QDialog& d) {
        auto& box = static_cast<QInputDialog&>(d);
        prompt = box.windowTitle() + "|" + box.labelText() + "|" + box.textValue();
        box.setTextValue("Bitte\nName=S-X");
        return int(QDialog::Accepted);
    });
    dialogs.answer(vmq::mrNo);
    EXPECT_TRUE(w.Workgroup().CheckWriteConflict(drive));
    EXPECT_EQ(prompt, "Nachricht an Schreiber|Kurznachricht|Bitte das Laufwerk freigeben!");
    // The line break becomes a space, so the typed "Name=S-X" stays inside the one message value.
    EXPECT_EQ(markerFile().readString("Messages", sameUidElsewhere), "Bitte Name=S-X");
    EXPECT_EQ(area(w).MessagesLeft(), QStringList({ QString::fromStdString(drive) }));
    // Quiet: counts as "Abbruch" without a question.
    const size_t shown = dialogs.messages().size();
    // In quiet mode the call refuses the open without showing a dialog.
    w.Messages().SetQuiet(true);
    EXPECT_TRUE(w.Workgroup().CheckWriteConflict(drive));
    EXPECT_EQ(dialogs.messages().size(), shown);
}

TEST_F(Workgroup, UnansweredQuestionAnswersItselfWithAbbruchAfterTenSeconds)
{
    Tfmmain& w = window();
    writeMarker("[Writer]\r\nName=S-1-5-21-1-2-3-1000\r\n");
    // Shows the real dialog, so its own countdown decides the answer.
    dialogs.setShowReal(true);
    int ticksBeforeClosing = 0;
    // The dialog's one-second clock, driven by hand.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<vmq::TfmYesNoDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->tmrAutoClose->stop();
        while (dlg->isVisible() && ticksBeforeClosing < 20) {
            dlg->tmrAutoCloseTimer();
            ++ticksBeforeClosing;
        }
    });
    EXPECT_TRUE(w.Workgroup().CheckWriteConflict(drive));
    // Ten ticks close the dialog, matching its 10-second countdown; the auto answer refuses the
    // open and writes no message.
    EXPECT_EQ(ticksBeforeClosing, 10);
    EXPECT_FALSE(markerFile().sectionExists("Messages"));
}

TEST_F(Workgroup, AFreedWriterIsReportedOnceAndDropped)
{
    Tfmmain& w = window();
    writeMarker("[Writer]\r\nName=S-1-5-21-1-2-3-1000\r\n");
    // Messages are appended with ";" and stored unescaped, as given.
    w.Workgroup().LeaveMessageForWriter(drive, "<i>bitte</i>");
    w.Workgroup().LeaveMessageForWriter(drive, "danke");
    EXPECT_EQ(markerFile().readString("Messages", "S-1-5-21-1-2-3-1000"), "<i>bitte</i>;danke");
    ASSERT_EQ(area(w).MessagesLeft().size(), 1);
    // While the writer's entry remains, the timer reports nothing.
    area(w).tmrIntercomTimer();
    EXPECT_TRUE(dialogs.messages().empty());

    // Once the writer's name is gone the drive counts as released; this is reported once and the
    // drive leaves the watch list.
    writeMarker("[Writer]\r\n[Messages]\r\n");
    area(w).tmrIntercomTimer();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, "<b>Die Quor Datei " + QString::fromStdString(drive).toHtmlEscaped()
            + " wurde für den Schreibzugriff freigegeben!</b>");
    EXPECT_TRUE(area(w).MessagesLeft().isEmpty());
    area(w).tmrIntercomTimer();
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(Workgroup, AFolderThatCannotBeWrittenGetsNoMarkerAndTheProbeIsNeverTakenOver)
{
    Tfmmain& w = window();
    // Somebody else's probe in the folder: it is removed, not written through.
    const std::string probe = shared + "/check.tmp";
    ASSERT_EQ(::symlink(root.sub("victim").c_str(), probe.c_str()), 0);
    // The test reports the folder writable, removes the link and never creates its target.
    EXPECT_FALSE(vmq::IsFolderWriteProtected(shared));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("victim"))));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(probe)).isSymLink());
    // A folder that is not there: no marker, and the open is not refused for it.
    EXPECT_FALSE(w.Workgroup().RegisterMarker(root.sub("gone/Team.vmq"), false));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("gone"))));
}

// Two computers, each with its own system root and machine, reach one shared folder.
TEST_F(Workgroup, TwoWindowsOnOneSharedFolderWarnAndPassAMessage)
{
    Tfmmain& a = window();
    ASSERT_TRUE(open(a, "X", false));
    const QString writer = a.Workgroup().Identity();

    // Window a's system root, kept so a's timer and close can later run against it.
    const std::string rootA = root.path();
    TempSystemRoot otherComputer;
    // Window b gets its own machine id, engine and program folder, so it has a different identity
    // from a.
    TfmmainServices otherServices = services;
    otherServices.machineIdFile
        = QString::fromStdString(writeMachineId(otherComputer.sub("machine-id"), kOtherMachine));
    otherServices.openCloseEngine = std::make_shared<MountingEngine>();
    QDir().mkpath(QString::fromStdString(otherComputer.sub("program")));
    otherServices.programFolder = QString::fromStdString(otherComputer.sub("program"));
    Tfmmain b(otherServices);
    ASSERT_TRUE(b.FormCreate());
    enableWorkgroup(b);
    ASSERT_NE(b.Workgroup().Identity(), writer);

    // b answers the conflict question with "Nachricht" and types the message.
    dialogs.onDialog([](QDialog& d) {
        static_cast<QInputDialog&>(d).setTextValue("Brauche Schreibzugriff");
        return int(QDialog::Accepted);
    });
    dialogs.answer(vmq::mrNo);
    EXPECT_TRUE(b.Workgroup().CheckWriteConflict(drive));
    ASSERT_EQ(dialogs.messages().size(), 1u);

    {
        // While computerA lives the system root is a's again; a sees b's message and then closes
        // the drive, freeing the writer entry.
        ScopedRoot computerA(rootA);
        area(a).tmrIntercomTimer();
        ASSERT_EQ(dialogs.messages().size(), 2u);
        EXPECT_TRUE(dialogs.lastMessage().text.endsWith("<b>Brauche Schreibzugriff</b>"));
        a.Drives().CloseSlotDrive(0);
    }
    // b's timer finds the writer entry gone and reports the release, after which b's own check
    // finds no conflict.
    area(b).tmrIntercomTimer();
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_TRUE(dialogs.lastMessage().text.contains("wurde für den Schreibzugriff freigegeben!"));
    EXPECT_FALSE(b.Workgroup().CheckWriteConflict(drive));
}

TEST_F(Workgroup, AOneDriveFolderInTheHomeIsOfferedByTheWizard)
{
    // No client folder in this home: the kind page says so.
    EXPECT_FALSE(child<QLabel>(window(), "lblNoCloudService")->isHidden());
    // Dropping the window lets the next window() build a new one that looks for client folders
    // again.
    fmmain.reset();
    const QString home = QString::fromStdString(vmq::SystemRoot::homeFolder());
    // Both the home folder and the config folder are created before the new window looks.
    QDir().mkpath(home + "/OneDrive");
    QDir().mkpath(QString::fromStdString(vmq::SystemRoot::configFolder()) + "/onedrive");
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_TRUE(child<QLabel>(w, "lblNoCloudService")->isHidden());
    // The detected folder becomes the third cloud folder.
    EXPECT_EQ(w.findChild<DriveSlots*>()->CloudFolders().value(2), home + "/OneDrive");
    EXPECT_TRUE(w.SlotsArea().IsInCloudFolder((home + "/OneDrive/Team.vmq").toStdString()));
    // A folder whose name merely begins with the same text does not count as inside it.
    EXPECT_FALSE(w.SlotsArea().IsInCloudFolder((home + "/OneDrive-alt/Team.vmq").toStdString()));
    child<QRadioButton>(w, "rbCloud")->setChecked(true);
    // Choosing the cloud kind leads step 1 to the service page, where only the detected service
    // can be chosen and is preselected.
    w.Wizard().EnterWizardStep(1);
    EXPECT_EQ(page(), "pnlSelectCloudService");
    EXPECT_TRUE(child<QRadioButton>(w, "rbOneDrive")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(w, "rbOneDrive")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(w, "rbDropBox")->isEnabled());
    EXPECT_EQ(child<QLabel>(w, "elblCloud")->text(), "One Drive Verzeichnis");
}
