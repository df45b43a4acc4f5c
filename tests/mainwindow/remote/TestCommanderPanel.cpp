// The "Commander" tab alone, over a recording host: what a remote client's open and close do and
// answer, the two lists, and the tab's servers reaching the host.

#include "RecordingMessages.h"
#include "remote/WireClient.h"

#include "core/EngineKeyText.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveOpenTexts.h"
#include "mainwindow/drives/RemoteRoad.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/drives/VolumeProbe.h"
#include "mainwindow/remote/RemoteDriveOperations.h"
#include "mainwindow/remote/RemoteTcpServer.h"
#include "platform/DriveLetters.h"
#include "platform/IniFile.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <fstream>
#include <stdexcept>

using namespace vmqtest;

namespace {


// The engine under the remote open: a file whose name says "kein" holds no drive, every other
// one a drive at 4096; each open is recorded with the host's quiet flag at the call.
class RemoteEngine : public vmq::OpenCloseEngine {
public:
    // One record per Mount call: key is the engine key text that Mount received, quietAtCall is
    // the host's quiet flag at that moment, and readOnly is true only when the read-only flag came
    // in as 1.
    struct MountCall {
        int64_t offset;
        std::string letter, file, key;
        bool readOnly, quietAtCall, fixed;
        int32_t cacheFlag;
    };
    explicit RemoteEngine(const vmq::MessageDialogs& messages) : m_messages(messages) { }
    // Any path containing "kein" returns 4 and leaves offset and version untouched, which is how
    // the "no drive in the file" case is refused. Every other path gets offset 4096 and version 5,
    // and later assertions expect that offset in the Mount call.
    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override
    {
        if (path.find("kein") != std::string::npos)
            return 4;
        offset = 4096;
        version = 5;
        return 0;
    }
    bool IsDevicePresent(const std::string&) override { return false; }
    // Mount records the call and returns whatever mountResult holds, so a test sets mountResult
    // before an open to choose the engine's answer, for example 3 for the wrong-password case.
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file, int32_t& cacheFlag,
        int32_t& readOnlyFlag, const char* engineKey) override
    {
        mounts.push_back({ offset, letter, file, engineKey, readOnlyFlag == 1, m_messages.Quiet(), fixed, cacheFlag });
        return mountResult;
    }
    int32_t UnMount(const std::string&, int32_t&) override { return 0; }
    int32_t mountResult = 0;
    std::vector<MountCall> mounts;

private:
    const vmq::MessageDialogs& m_messages;
};

// The host records each close and each after-mount step as a text in calls. A close gets "!" when
// forced and " quiet" only when the quiet flag and SilentClose are both set during the call, so
// the test can check both flags while the call is running.
class RecordingRemoteRoad : public vmq::RemoteRoad {
public:
    bool CloseSlot(int slot, bool forced) override
    {
        calls.push_back("close " + std::to_string(slot) + (forced ? "!" : "") + (messages.Quiet() && run.SilentClose ? " quiet" : ""));
        // A successful close empties the slot, so later lookups of that letter find nothing, as
        // happens after a real close.
        if (closeWorks)
            slotService.Edit(slot) = vmq::TSlotInfo();
        return closeWorks;
    }
    bool CloseAll(bool forced) override
    {
        calls.push_back(std::string("close all") + (forced ? "!" : "") + (messages.Quiet() && run.SilentClose ? " quiet" : ""));
        // The call is recorded before the exception is thrown, so a throwing close-all still shows
        // up in calls.
        if (closeAllThrows)
            throw std::runtime_error("engine gone");
        return closeWorks;
    }
    vmq::DriveOpenSteps OpenSteps() override { return vmq::DriveOpenSteps(engine, probe); }
    // AfterMount writes the letter and path into the slot; this is the only way a remote open
    // lands in the slot table here.
    void AfterMount(const std::string& letter, const std::string& file, int slot) override
    {
        calls.push_back("after " + letter + " " + file + " " + std::to_string(slot));
        slotService.Edit(slot).Letter = letter;
        slotService.Edit(slot).Path = file;
    }

    vmq::FavouritePlaces favourites;
    vmq::ProgramRun run;
    vmq::SlotService slotService;
    RecordingMessages messages;
    bool closeWorks = true, closeAllThrows = false;
    std::vector<std::string> calls;
    // Members are built in declaration order. The engine takes a reference to messages and the
    // probe a reference to the engine, so both are declared after what they refer to.
    RemoteEngine engine { messages };
    vmq::VolumeProbe probe { engine };
    // These aliases let tests write host.mountResult and host.mounts without going through the
    // engine.
    int32_t& mountResult = engine.mountResult;
    std::vector<RemoteEngine::MountCall>& mounts = engine.mounts;
};

class CommanderPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What the window hears of a remote open or close: the tray follows, the markers go.
        QObject::connect(&panel.Operations(), &vmq::RemoteDriveOperations::drivesChanged,
            [this] { host.calls.push_back("tray"); });
        QObject::connect(&panel.Operations(), &vmq::RemoteDriveOperations::allDrivesClosed,
            [this] { host.calls.push_back("markers"); });
        // A one-byte file at a real path, so the open gets past its file-exists check and reaches
        // the volume probe.
        drive = root.sub("Fern.vmq");
        std::ofstream(drive) << "d";
    }
    // The letter picked below the slots; empty: none.
    void choose(const std::string& letter)
    {
        // The free letters are refilled before the lookup. The choices carry a trailing colon, so
        // "R" is searched as "R:". An empty letter selects index -1, meaning no letter is chosen,
        // and the assert fails if the requested letter is not offered.
        host.slotService.FillFreeDriveLetters();
        host.slotService.SetChosenLetterIndex(
            letter.empty() ? -1 : int(host.slotService.LetterChoices().indexOf(QString::fromStdString(letter) + ":")));
        ASSERT_EQ(host.slotService.ChosenLetter().toStdString(), letter);
    }
    // Marks a slot as used directly, without the engine or AfterMount, to set up lists and taken
    // slots.
    void openIn(int slot, const std::string& letter, const std::string& path)
    {
        host.slotService.Edit(slot).Letter = letter;
        host.slotService.Edit(slot).Path = path;
    }
    // Success is judged by the exact success text, so ok and text must agree. Afterwards the quiet
    // flag must be back to false.
    std::string open(const std::string& path, const std::string& letter, bool readOnly = false,
        const char* password = "geheim")
    {
        std::string text;
        const bool ok = panel.Operations().RemoteOpenDrive(path, vmq::SecureString(password), readOnly, letter, text);
        EXPECT_EQ(ok, text == "Laufwerk erfolgreich geladen") << text;
        EXPECT_FALSE(host.messages.Quiet()) << "the quiet flag is given back";
        return text;
    }
    // Here success means the reply contains "erfolgreich", which covers both the single-drive and
    // the close-all texts. Quiet and SilentClose must both be false afterwards.
    std::string close(const std::string& letter, bool forced)
    {
        std::string text;
        const bool ok = panel.Operations().RemoteCloseDrive(letter, forced, text);
        EXPECT_EQ(ok, text.find("erfolgreich") != std::string::npos) << text;
        EXPECT_FALSE(host.messages.Quiet() || host.run.SilentClose) << "both flags are given back";
        return text;
    }

    TempSystemRoot root;
    RecordingRemoteRoad host;
    // The panel takes references to the host's members, so host must be declared before panel.
    vmq::CommanderPanel panel { host, host.favourites, host.run, host.messages, host.slotService };
    std::string drive;
};

} // namespace

TEST_F(CommanderPanelTest, ListsNameTheDefinedFavouritesAndTheUsedSlotsInOrder)
{
    // Both lists answer "empty" while nothing is defined or open.
    vmq::RemoteOperations& ops = panel.Operations();
    EXPECT_EQ(ops.ListFavouritesText(), "empty");
    EXPECT_EQ(ops.ListOpenDrivesText(), "empty");
    // Favourites are added out of index order. Index 4 has the letter "0" and is left out of the
    // list, and the output follows index order: 2, then 7.
    host.favourites[7] = { .letter = "M", .path = "/b/Musik.vmq", .caption = "Musik" };
    host.favourites[2] = { .letter = "P", .path = "/a/Privat.vmq", .caption = "Privat" };
    host.favourites[4] = { .letter = "0", .path = "/c/leer.vmq", .caption = "leer" };
    openIn(5, "X", "/x.vmq");
    openIn(1, "K", "/k.vmq");
    EXPECT_EQ(ops.ListFavouritesText(), "Privat^^^/a/Privat.vmq^^^Musik^^^/b/Musik.vmq");
    // Open drives are listed by slot order, so slot 1 (K) comes before slot 5 (X), each as
    // letter^^^path.
    EXPECT_EQ(ops.ListOpenDrivesText(), "K^^^/k.vmq^^^X^^^/x.vmq");
    // Only a letter a slot holds has a root to search.
    EXPECT_EQ(ops.OpenDriveRoot('k'), vmq::DriveLetters::mountPoint('K'));
    // The letter lookup ignores case ('k' found K above); L is held by no slot, so it has no root
    // and its search finds nothing.
    EXPECT_EQ(ops.OpenDriveRoot('L'), "");
    EXPECT_TRUE(ops.FindFiles("L", "root", "*", true).empty());
}

TEST_F(CommanderPanelTest, RemoteOpenAnswersEachRefusalAndOpensWithTheGivenPassword)
{
    openIn(0, "Z", root.sub("offen.vmq"));
    std::ofstream(root.sub("kein-laufwerk.vmq")) << "x";
    struct Case {
        const char* name;
        std::string path, letter;
        std::string chosen;
        int32_t engine;
        bool readOnly;
        std::string expected;
    };
    // Columns: the path, the letter sent over the wire, the letter chosen in the box, the engine's
    // Mount result, read-only, and the expected reply. "-" with no chosen letter gives kNoLetter,
    // and "c" is refused as taken. The first five cases never reach Mount.
    const Case cases[] = {
        { "file missing", root.sub("fehlt.vmq"), "Q", "Q", 0, false, "Datei nicht gefunden" },
        { "empty path", "", "Q", "Q", 0, false, "Datei nicht gefunden" },
        { "no drive in the file", root.sub("kein-laufwerk.vmq"), "Q", "Q", 0, false, vmq::kNoDrive },
        { "no letter given and none chosen", drive, "-", "", 0, false, vmq::kNoLetter },
        { "letter taken", drive, "c", "Q", 0, false,
            "Das Laufwerk kann nicht unter dem Buchstaben C geladen werden. Der Laufwerksbuchstabe ist bereits vergeben!" },
        { "wrong password", drive, "Q", "Q", 3, false, vmq::TVMQEngine::EngineErrorText(3) },
        { "open for writing elsewhere", drive, "Q", "Q", 20, false,
            "Das Laufwerk ist durch einen Nutzer bereits im Schreib- /Lesemodus geöffnet. Sie können das Laufwerk im "
            "Nur-Lesemodus öffnen!" },
        { "open elsewhere, asked read-only", drive, "Q", "Q", 35, true, vmq::TVMQEngine::EngineErrorText(35) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.chosen);
        // The engine's answer is set per case; only the last three cases, with 3, 20 and 35, get
        // as far as Mount.
        host.mountResult = c.engine;
        EXPECT_EQ(open(c.path, c.letter, c.readOnly), c.expected);
    }
    // Nothing failed into a slot.
    EXPECT_EQ(host.slotService.Table().OpenCount(), 1);
    // Only the three cases that reached the engine recorded a mount.
    ASSERT_EQ(host.mounts.size(), 3u);
    // Mount got the engine key built from the password "geheim", ran while the host was quiet,
    // with fixed set and a cache flag of 0.
    EXPECT_EQ(host.mounts[0].key, vmq::EngineKeyText(vmq::SecureString("geheim")).c_str());
    EXPECT_TRUE(host.mounts[0].quietAtCall);
    EXPECT_TRUE(host.mounts[0].fixed);
    EXPECT_EQ(host.mounts[0].cacheFlag, 0);

    // "0" takes the letter box's letter; the open takes the volume's offset and the first free slot.
    host.mountResult = 0;
    choose("R");
    // Letter "0" takes the box's letter R, and the drive goes into slot 1 because slot 0 holds Z,
    // hence "after R ... 1".
    EXPECT_EQ(open(drive, "0", true), "Laufwerk erfolgreich geladen");
    ASSERT_EQ(host.mounts.size(), 4u);
    EXPECT_EQ(host.mounts[3].letter, "R");
    EXPECT_EQ(host.mounts[3].offset, 4096);
    EXPECT_TRUE(host.mounts[3].readOnly);
    EXPECT_EQ(host.calls.back(), "after R " + drive + " 1");

    // Eight drives open: no place left, the engine is not asked.
    for (int i = 2; i < vmq::SlotTable::Count; ++i)
        openIn(i, std::string(1, char('K' + i)), "/d" + std::to_string(i));
    EXPECT_EQ(open(drive, "S"), vmq::kNoFreeSlotText);
    EXPECT_EQ(host.mounts.size(), 4u);
}

TEST_F(CommanderPanelTest, RemoteCloseOfOneLetterOrOfAll)
{
    openIn(3, "K", "/k.vmq");
    // A letter no slot holds closes nothing.
    EXPECT_EQ(close("Y", true), "Fehler Laufwerk mit diesem Laufwerksbuchstaben wurde nicht gefunden!");
    // Nothing was called on the host, not even a tray update.
    EXPECT_TRUE(host.calls.empty());

    EXPECT_EQ(close("k", false), "Laufwerk erfolgreich geschlossen");
    // An unforced single close runs quiet and silent and is followed by the tray signal; "markers"
    // comes only from close-all.
    EXPECT_EQ(host.calls, std::vector<std::string>({ "close 3 quiet", "tray" }));

    openIn(3, "K", "/k.vmq");
    host.closeWorks = false;
    host.calls.clear();
    EXPECT_EQ(close("K", true), "Fehler beim Versuch Laufwerk zu schließen");
    // A failed close records the forced attempt but sends no tray signal.
    EXPECT_EQ(host.calls, std::vector<std::string>({ "close 3! quiet" }));

    // All: the markers go only when everything closed; an exception counts as a failure.
    host.calls.clear();
    // "0" closes all. closeWorks is still false, so this fails, yet the tray signal still follows
    // (see the expected calls below).
    EXPECT_EQ(close("0", true), "Fehler beim Versuch alle Laufwerke zu schließen!");
    host.closeAllThrows = true;
    EXPECT_EQ(close("0", true), "Fehler beim Versuch alle Laufwerke zu schließen!");
    host.closeWorks = true;
    host.closeAllThrows = false;
    EXPECT_EQ(close("0", false), "Alle Laufwerke erfolgreich geschlossen");
    // Each close-all attempt, failed or thrown, is followed by "tray"; "markers" appears only
    // after the successful third attempt.
    EXPECT_EQ(host.calls, std::vector<std::string>({ "close all! quiet", "tray", "close all! quiet", "tray",
                              "close all quiet", "tray", "markers" }));

    // A flag the window had set before stays set.
    host.messages.SetQuiet(true);
    std::string text;
    (void)panel.Operations().RemoteCloseDrive("Y", false, text);
    // The call restores the quiet flag to true, the value it had before, and SilentClose goes back
    // to false.
    EXPECT_TRUE(host.messages.Quiet());
    EXPECT_FALSE(host.run.SilentClose);
}

TEST_F(CommanderPanelTest, TheServerOfTheTabAnswersFromTheHostAndLogsOnTheTab)
{
    openIn(0, "K", "/k.vmq");
    // Only the first token is set. The list request below carries "tok" in the plain form, which
    // the server admits.
    panel.SetAccessTokens("tok", "");
    // Port 0 lets the system choose a free port, which is read back on the next line.
    ASSERT_TRUE(panel.IdTCPServer1().start(QHostAddress::LocalHost, 0));
    const quint16 port = panel.IdTCPServer1().port();
    const std::optional<std::string> reply = whileServing([port] {
        WireClient c(port);
        c.sendLine("VMDOXU###1###ctQuorListOpen###tok");
        return c.readLine();
    });
    panel.StopRemoteControlServers();
    // The reply is the open-drives list in the same letter^^^path form as ListOpenDrivesText,
    // built from slot 0.
    EXPECT_EQ(reply.value_or("<none>"), "K^^^/k.vmq");
    EXPECT_TRUE(vmqtest::waitUntil([&] {
        // The connection is logged on the tab's Memo1 text box, checked by its object name.
        return panel.findChild<QPlainTextEdit*>("Memo1")->toPlainText().startsWith("Connected 127.0.0.1");
    }));
}

TEST_F(CommanderPanelTest, SecretsRoundTripThroughAPrivateSettingsFile)
{
    const QString path = QString::fromStdString(root.sub("VMQuor8.ini"));
    {
        vmq::IniFile settings(path);
        panel.WriteSettings(&settings);
        // With no key or tokens set, no Commander section is written at all.
        EXPECT_FALSE(settings.sectionExists("Commander")) << "nothing to keep, nothing written";
        panel.SetPreSharedKey("Vorab");
        panel.SetAccessTokens("Zugang", "Geheimzugang");
        panel.WriteSettings(&settings);
        ASSERT_TRUE(settings.save());
    }
    RecordingRemoteRoad otherHost;
    // A second panel over its own host loads the same file, so the values can only come from the
    // saved settings.
    vmq::CommanderPanel again(otherHost, otherHost.favourites, otherHost.run, otherHost.messages, otherHost.slotService);
    vmq::IniFile settings(path);
    again.LoadSettings(&settings);
    EXPECT_TRUE(again.State().HasPreSharedKey());
    // The list token is the first one given, "Zugang"; the second one, "Geheimzugang", is not
    // accepted as a list token.
    EXPECT_TRUE(again.State().MatchesListToken("Zugang"));
    EXPECT_FALSE(again.State().MatchesListToken("Geheimzugang"));
}
