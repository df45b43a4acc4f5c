// Opening and closing over the real engine stand-in: its library, its driver daemon in a
// system root of the test's own, and drives mounted through FUSE.

#include "support/MachineNeeds.h"
#include "EngineDrive.h"
#include "ScriptedOpenHost.h"
#include "TfmmainEngineFixture.h"

#include "core/DiskInfo.h"
#include "core/EngineKeyText.h"
#include "core/TextHelpers.h"
#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/tools/DriveKeyChange.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/drives/VolumeProbe.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/services/ProgramSettings.h"
#include "platform/DriveLetters.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace vmqtest;

namespace fs = std::filesystem;
using vmq::SecureString;

namespace {


SecureString typed(const std::string& text)
{
    SecureString decoded;
    EXPECT_GE(vmq::DecodeDollarHex(text, decoded), 0);
    return decoded;
}

// A 100-byte key as key files, cards and tokens give them: bytes from a chosen pool, one of
// them zero.
SecureString rawKeyWithZeroAt(size_t position)
{
    std::string key;
    for (size_t i = 0; i < 100; ++i)
        key.push_back(static_cast<char>(0x41 + (i * 7) % 50));
    key[position] = '\0';
    return SecureString(key);
}

class OpenCloseWithEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
        ASSERT_TRUE(fx.start());
        engine = vmq::TVMQEngine::Create(std::string(VMQ_BIN_DIR) + "/ZORA19.dll");
        ASSERT_TRUE(engine && engine->IsLoaded());
        bound = std::make_unique<vmq::BoundDriveEngine>(*engine);
        probe = std::make_unique<vmq::VolumeProbe>(*bound);
        session.MakeSessionPad();
        host.keys = &keys;
    }
    void TearDown() override
    {
        // Drives still open are closed before the daemon stops.
        for (char letter : vmq::DriveLetters::usedLetters()) {
            if (letter == 'C')
                continue;
            int32_t force = 1;
            engine->UnMount(std::string(1, letter).c_str(), &force);
        }
    }
    // Opens the drive with a key held beforehand (as a key file or another program hands it).
    int32_t openWith(const std::string& path, const SecureString& key, const std::string& letter = "Y")
    {
        keys.setCurrentKey(key.view());
        host.errors.clear();
        host.afterMounts.clear();
        host.passwords = { std::nullopt };
        vmq::MountRequest request;
        request.kind = 1;
        request.useArguments = true;
        request.file = path;
        request.letter = letter;
        vmq::DriveOpener opener = host.opener(*bound, keys, *probe, messages);
        if (opener.MountDrive(request))
            return 0;
        // A wrong key ends in the (cancelled) second key request, without a message.
        return host.errors.empty() && host.asks.size() > 0 ? 3 : -1;
    }
    // The engine's answer to a key, handed over through the key boundary.
    int32_t engineOpen(const std::string& path, const SecureString& key)
    {
        int32_t cache = 0, readOnly = 0;
        const SecureString keyText = vmq::EngineKeyText(key);
        const int32_t result = engine->KalvoMountWithOffset(0, "W", path.c_str(), &cache, &readOnly, keyText.c_str());
        if (result == 0)
            close("W");
        return result;
    }
    // Opens the drive through the window's road with no key held: the automatic key file of
    // `keyDiskPath` gives it, or the (cancelled) key request follows.
    bool openWithAutomaticKeyFile(const std::string& path)
    {
        keys.ClearCurrentKey();
        host.asks.clear();
        vmq::MountRequest request;
        request.kind = 1;
        request.useArguments = true;
        request.file = path;
        request.letter = "X";
        vmq::DriveOpener opener = host.opener(*bound, keys, *probe, messages);
        return opener.MountDrive(request) && host.asks.empty() && close("X");
    }
    bool close(const std::string& letter)
    {
        int32_t force = 0;
        return engine->UnMount(letter.c_str(), &force) == 0;
    }

    vmqtest::DriverFixture fx;
    std::unique_ptr<vmq::TVMQEngine> engine;
    std::unique_ptr<vmq::BoundDriveEngine> bound;
    std::unique_ptr<vmq::VolumeProbe> probe;
    vmq::SessionKeys session;
    vmq::KeyMaterial keys { session };
    vmqtest::ScriptedOpenHost host;
    vmqtest::OpenMessages messages { host };
};

} // namespace

TEST_F(OpenCloseWithEngine, TypedPasswordWithAnEscapedZeroOpensItsDriveAndItsPrefixDoesNot)
{
    const std::string drive = fx.sub("Null.vmq");
    makeDrive(*engine, fx, drive, typed("a$00b"));
    EXPECT_EQ(openWith(drive, typed("a")), 3);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.letterLink('y'))));
    ASSERT_EQ(openWith(drive, typed("a$00b")), 0);
    EXPECT_EQ(vmqtest::readFile(fx.letterLink('y') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    EXPECT_TRUE(close("Y"));
}

TEST_F(OpenCloseWithEngine, RawKeysWithAZeroByteOpenOnlyWhole)
{
    for (size_t zeroAt : { size_t(0), size_t(50) }) {
        SCOPED_TRACE(zeroAt);
        const SecureString key = rawKeyWithZeroAt(zeroAt);
        const std::string drive = fx.sub("Schluessel" + std::to_string(zeroAt) + ".vmq");
        makeDrive(*engine, fx, drive, key);
        // The engine refuses an empty key (53) and a wrong one (3); neither opens.
        EXPECT_NE(engineOpen(drive, SecureString("")), 0) << "the empty password";
        EXPECT_EQ(engineOpen(drive, SecureString(key.view().substr(0, 50))), 3) << "the first 50 bytes";
        EXPECT_NE(engineOpen(drive, SecureString(key.view().substr(0, zeroAt))), 0) << "the key cut at its zero";
        ASSERT_EQ(openWith(drive, key), 0);
        EXPECT_EQ(vmqtest::readFile(fx.letterLink('y') + "/brief.txt"), "Sehr geehrte Damen und Herren");
        EXPECT_TRUE(close("Y"));
    }
}

// A key change hands zero-byte keys to the engine whole: the drive then opens with the new key
// and neither with the old one nor with the new key cut short.
TEST_F(OpenCloseWithEngine, KeyChangeWithZeroByteKeysOpensOnlyWithTheWholeNewKey)
{
    const SecureString oldKey = rawKeyWithZeroAt(0);
    const SecureString newKey = rawKeyWithZeroAt(50);
    const std::string drive = fx.sub("Wechsel.vmq");
    makeDrive(*engine, fx, drive, oldKey);
    {
        vmq::TDriveKeyChange change(*bound, session, drive, vmq::TDriveKeyChange::Administrator);
        ASSERT_FALSE(change.CheckAdministratorKey(oldKey).Stops());
        const auto step = change.ChangeTo(newKey);
        ASSERT_EQ(step.Show, vmq::TDriveKeyChange::Step::Info) << step.Text.toStdString();
    }
    EXPECT_EQ(engineOpen(drive, oldKey), 3) << "the old key";
    EXPECT_EQ(engineOpen(drive, SecureString(newKey.view().substr(0, 50))), 3) << "the new key cut at its zero";
    {
        // The third guest (read and write) gets the typed "a$00b".
        vmq::TDriveKeyChange change(*bound, session, drive, vmq::TDriveKeyChange::Guest3);
        ASSERT_FALSE(change.CheckAdministratorKey(newKey).Stops());
        ASSERT_EQ(change.ChangeTo(typed("a$00b")).Show, vmq::TDriveKeyChange::Step::Info);
    }
    EXPECT_EQ(engineOpen(drive, typed("a")), 3);
    ASSERT_EQ(openWith(drive, typed("a$00b")), 0);
    EXPECT_EQ(vmqtest::readFile(fx.letterLink('y') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    EXPECT_TRUE(close("Y"));
    ASSERT_EQ(openWith(drive, newKey), 0);
    EXPECT_TRUE(close("Y"));
}

TEST_F(OpenCloseWithEngine, AutomaticKeyFileWithAZeroByteOpensItsDrive)
{
    const SecureString key = rawKeyWithZeroAt(0);
    const std::string drive = fx.sub("Auto.vmq");
    makeDrive(*engine, fx, drive, key);
    const std::string folder = fx.sub("keys");
    fs::create_directories(folder);
    std::string file(key.view());
    file.append(156, 'p');
    std::ofstream(folder + "/Auto.vmk", std::ios::binary).write(file.data(), 256);
    host.options.KeyDiskPath = QString::fromStdString(folder);
    EXPECT_TRUE(openWithAutomaticKeyFile(drive));
}

// A password saved as a key file (the text, then zero bytes) opens what the password opens, and
// still opens a drive that was protected with that file while its zero bytes went to the engine.
TEST_F(OpenCloseWithEngine, APasswordKeyFileOpensThePasswordsDriveAndOneMadeWithTheFileBefore)
{
    const std::string folder = fx.sub("keys");
    fs::create_directories(folder);
    host.options.KeyDiskPath = QString::fromStdString(folder);
    std::string record = "Urlaub-2026";
    record.resize(256, '\0');
    struct Case {
        const char* name;
        SecureString key; // what the drive was made with
    } cases[] = {
        { "Passwort", SecureString("Urlaub-2026") },
        { "Frueher", SecureString(std::string_view(record).substr(0, 100)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string drive = fx.sub(std::string(c.name) + ".vmq");
        makeDrive(*engine, fx, drive, c.key);
        std::ofstream(folder + "/" + c.name + ".vmk", std::ios::binary).write(record.data(), 256);
        EXPECT_TRUE(openWithAutomaticKeyFile(drive));
    }
}

// The window's own road: a drive made by the engine opens in slot 0 under the last free letter,
// its files are readable there, it closes, and the slot is free again.
using TfmmainWithEngine = vmqtest::TfmmainEngineFixture;

TEST_F(TfmmainWithEngine, OpensInSlotZeroUnderTheLastFreeLetterAndClosesAgain)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    const std::string drive = fx.sub("Daten.vmq");
    makeDrive(*w.Engine(), fx, drive, SecureString("geheim"));
    w.Keys().SetCachedPassword("geheim", std::string());
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString(), false)));
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "Z");
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    EXPECT_FALSE(w.SlotsArea().Slots()[0].ReadOnly);
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint('Z') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    EXPECT_EQ(child<QComboBox>(w, "cblwMount")->findText("Z:"), -1);
    EXPECT_FALSE(w.Keys().Material().hasKey());
    // The areas beside heard of it: the status bar links the drive.
    EXPECT_EQ(w.DriveStatus().ShownDriveLetter(), "Z");

    w.SlotsArea().SetSelectedSlot(0);
    ASSERT_TRUE(w.Drives().UnmountDrive(false));
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 0);
    EXPECT_FALSE(vmq::DriveLetters::isUsed('Z'));
    EXPECT_NE(child<QComboBox>(w, "cblwMount")->findText("Z:"), -1);
    // The status bar lets the closed drive go; the history offers it again.
    EXPECT_TRUE(w.DriveStatus().ShownDriveLetter().empty());
    const std::vector<std::string> history = w.FavouritesArea().VisibleHistory();
    EXPECT_NE(std::find(history.begin(), history.end(), drive), history.end());
}

// Two drives open, a file held open on one of them, "Laufwerke beim Beenden ... automatisch
// schließen" set: "Beenden" closes what the engine lets go and keeps the window open with the
// refused drive in its slot, without a message, as after "Ja" to the close question.
TEST_F(TfmmainWithEngine, EndingWithAutomaticCloseKeepsTheWindowWhileAFileIsOpenOnADrive)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.show();
    const std::string held = fx.sub("Gehalten.vmq"), other = fx.sub("Anderes.vmq");
    for (const std::string& path : { held, other }) {
        makeDrive(*w.Engine(), fx, path, SecureString("geheim"));
        w.Keys().SetCachedPassword("geheim", std::string());
        ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(path), path == held ? "X" : "Y")));
    }
    child<QCheckBox>(w, "cbCloseOnEnd")->click();
    ASSERT_TRUE(w.Options().CloseOnExit);
    std::ifstream holder(vmq::DriveLetters::mountPoint('X') + "/brief.txt");
    ASSERT_TRUE(holder.is_open());
    dialogs.clear();

    child<QAction>(w, "Beenden")->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(vmq::DriveLetters::isUsed('X'));
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "X");
    EXPECT_TRUE(w.SlotsArea().Slots()[1].IsFree());
    EXPECT_FALSE(vmq::DriveLetters::isUsed('Y'));
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
    EXPECT_FALSE(w.ClosingAllOrEnding());
    EXPECT_TRUE(dialogs.messages().empty());
    // Letters are offered again once the window stays: Y is free for the next open.
    EXPECT_NE(child<QComboBox>(w, "cblwMount")->findText("Y:"), -1);

    // The holder lets go: "Beenden" now closes the drive and the window.
    holder.close();
    child<QAction>(w, "Beenden")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(vmq::DriveLetters::isUsed('X'));
}

// "Alle schließen" below the slots forces, and says so: its caption is "Notaus". A file held
// open does not stop it; the ordinary close-all of the menu keeps its caption and its way.
TEST_F(TfmmainWithEngine, TheForcingCloseAllButtonIsCalledNotausAndClosesAHeldDrive)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    const std::string drive = fx.sub("Notaus.vmq");
    makeDrive(*w.Engine(), fx, drive, SecureString("geheim"));
    w.Keys().SetCachedPassword("geheim", std::string());
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), "X")));
    std::ifstream holder(vmq::DriveLetters::mountPoint('X') + "/brief.txt");
    ASSERT_TRUE(holder.is_open());

    EXPECT_EQ(child<QAction>(w, "acUnmountAll")->text(), "Alle Schließen");
    child<QAction>(w, "acUnmountAll")->trigger(); // "Notaus bei Alle schließen" is off: an ordinary close
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "X");
    EXPECT_TRUE(vmq::DriveLetters::isUsed('X'));

    QPushButton* notaus = child<QPushButton>(w, "btnAlleSchlieszen");
    EXPECT_EQ(notaus->text(), "Notaus");
    notaus->click();
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_FALSE(vmq::DriveLetters::isUsed('X'));
}

// A drive whose volume has no label is named after its file: the first eight letters of the
// name go onto the volume itself, so the label is there, as it was written, when the drive is
// opened again (blanks and signs that a shell would quote included).
TEST_F(TfmmainWithEngine, ADriveWithoutALabelGetsItsFilesNameOnTheVolume)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // The volume keeps the blank at the end of a cut name, but a probe of the volume reads the
    // label without it.
    const struct {
        const char* file;
        const char* label;
        const char* labelRead;
    } cases[] = {
        { "Urlaubsfotos.vmq", "Urlaubsf", "Urlaubsf" },
        { "Akte<1> & Co.vmq", "Akte<1> ", "Akte<1>" },
        { "Meine Daten.vmq", "Meine Da", "Meine Da" },
        { "Bü\\$`\"x'ab.vmq", "Bü\\$`\"x'", "Bü\\$`\"x'" },
    };
    for (const auto& c : cases) {
        const std::string drive = fx.sub(c.file);
        makeDrive(*w.Engine(), fx, drive, SecureString("geheim"));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.file) + (round ? ", opened again" : ", first open"));
            w.Keys().SetCachedPassword("geheim", std::string());
            ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), "X")));
            EXPECT_EQ(w.SlotsArea().Slots()[0].VolumeLabel, round ? c.labelRead : c.label);
            vmq::TDiskInfo info;
            info.SelectDisk('X');
            EXPECT_EQ(info.VolumeLabel(), c.labelRead);
            w.SlotsArea().SetSelectedSlot(0);
            ASSERT_TRUE(w.Drives().UnmountDrive(false));
        }
    }
}
