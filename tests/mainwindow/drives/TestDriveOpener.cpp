/*
 * Runs DriveOpener's MountDrive end to end against a recording engine and a ScriptedOpenHost that
 * supplies typed passwords, question answers and free space, and records prompts, errors, warnings
 * and infos. Each open() builds a new opener from the host for one request, sharing the fixture's
 * KeyMaterial and the VolumeProbe, which keeps an engine answer per file for five seconds on the
 * fixture's clock now; tests that need the engine asked again advance now by 10000. After each
 * path the tests check what reached the engine, which messages were shown, and that the current
 * key in clear is back to the filler. Table tests of VolumeProbe timing and IsUncPath follow.
 */
#include "RecordingEngine.h"
#include "ScriptedOpenHost.h"

#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/common/UncPath.h"
#include "mainwindow/drives/VolumeProbe.h"
#include "core/VMQEngine.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <deque>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using vmq::KeyMaterial;
using vmq::MountRequest;
using vmq::SecureString;

using vmqtest::ScriptedOpenHost;

namespace {

// The session pad is made before KeyMaterial is built on it; the fixture declares session before
// keys so it exists when keys is constructed.
vmq::SessionKeys madeSession()
{
    vmq::SessionKeys session;
    session.MakeSessionPad();
    return session;
}

class DriveOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = systemRoot.path();
        file = root + "/Daten.vmq";
        std::ofstream(file) << std::string(4096, 'd');
        // The probe answers offset 0 and version 5 for the default file.
        engine.probes[file] = { 0, 0, 5 };
        // The host holds a pointer to the fixture's keys; every test that replaces the host sets
        // it again.
        host.keys = &keys;
    }
    bool open(MountRequest r)
    {
        // A new opener per call, so no state of the opener carries from one open to the next, only
        // what lives in the host, keys, probe and engine.
        return host.opener(engine, keys, probe, messages).MountDrive(r);
    }

    MountRequest withArguments(const std::string& letter = "Y")
    {
        // Kind 1 with arguments: the request itself supplies the file and the letter.
        MountRequest r;
        r.kind = 1;
        r.useArguments = true;
        r.file = file;
        r.letter = letter;
        return r;
    }
    // A copy of the current key in clear; after each open it is expected to equal NoKeyFiller.
    std::string clearKey() { return std::string(keys.clearCurrentKeyCopy().view()); }

public:
    // The letter taken by another drive of the system.
    void takeLetter(char letter)
    {
        const std::string folder = root + "/drives/" + letter;
        // The letter counts as taken once it is assigned to a folder under the temporary root.
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(vmq::DriveLetters::assign(letter, folder));
    }

    vmqtest::TempSystemRoot systemRoot;
    std::string root, file;
    vmqtest::RecordingEngine engine;
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys { session };
    // In milliseconds: the probe test shows 4999 still within the five-second window.
    uint64_t now = 1000;
    vmq::VolumeProbe probe { engine, [this] { return now; } };
    ScriptedOpenHost host;
    vmqtest::OpenMessages messages { host };
};

} // namespace

TEST_F(DriveOpenerTest, TypedPasswordOpensUnderTheChosenLetterAndLeavesOnlyTheFiller)
{
    host.passwords = { std::string("geheim") };
    // Asked for lowercase "y", the engine receives "Y".
    EXPECT_TRUE(open(withArguments("y")));
    ASSERT_EQ(engine.mounts.size(), 1u);
    const auto& call = engine.mounts[0];
    EXPECT_EQ(call.letter, "Y");
    EXPECT_EQ(call.file, file);
    EXPECT_EQ(call.key, "geheim");
    EXPECT_FALSE(call.fixed);
    EXPECT_EQ(call.cacheFlag, 0);
    EXPECT_EQ(call.readOnlyFlag, 0);
    ASSERT_EQ(host.asks.size(), 1u);
    EXPECT_EQ(host.asks[0].kind, 1);
    // The prompt names the drive by its file name.
    EXPECT_EQ(host.asks[0].prompt, "Passwort eingeben für Laufwerk >>Daten.vmq <<");
    ASSERT_EQ(host.afterMounts.size(), 1u);
    EXPECT_EQ(host.afterMounts[0].letter, "Y");
    // The first free slot, 0, receives the drive.
    EXPECT_EQ(host.afterMounts[0].slot, 0);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(clearKey(), KeyMaterial::NoKeyFiller());
    EXPECT_FALSE(keys.hasCachedPassword());
}

TEST_F(DriveOpenerTest, ChecksBeforeTheEngineStopWithTheirMessage)
{
    struct Case {
        const char* name;
        std::function<void(DriveOpenerTest&, MountRequest&)> setup;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "file gone", [](auto& t, auto& r) { r.file = t.root + "/weg.vmq"; },
            "Die Quor-Datei/-Partition ist nicht mehr verfügbar. \r\nDie Datei/Partition wurde möglicherweise "
            "gelöscht oder verschoben." },
        { "not a drive", [](auto& t, auto&) { t.engine.probes.clear(); }, "Keine gültige Velmorande Quor Datei!" },
        { "version 0 is no drive", [](auto& t, auto&) { t.engine.probes[t.file].version = 0; },
            "Keine gültige Velmorande Quor Datei!" },
        { "no free slot", [](auto& t, auto&) { t.host.fillAllSlots(); },
            "Es sind keine freien Plätze mehr verfügbar.\r\nUm dieses Laufwerk einzubinden, muß zunächst ein anderes "
            "aus dem System entfernet werden." },
        { "no free letter",
            [](auto& t, auto& r) {
                // A blank letter, with every letter from D to Z taken, ends in the no-free-letter
                // message.
                r.letter = " ";
                for (char letter = 'D'; letter <= 'Z'; ++letter)
                    t.takeLetter(letter);
            },
            "Anscheinend sind alle Laufwerksbuchstaben in Ihrem System vergeben. Bitte trennen Sie mindestens ein "
            "Laufwerk.<br>TIPP: Gelegentlich sind Laufwerksbuchstaben für nicht mehr vorhandene Netzwerkresourcen "
            "vergeben, die Sie problemlos freigeben können!" },
        { "letter taken", [](auto& t, auto& r) {
                t.takeLetter('E');
                r.letter = "E";
            },
            "Das Laufwerk kann nicht unter dem Buchstaben E geladen werden. Der Laufwerksbuchstabe ist bereits "
            "vergeben!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = {};
        // Restored each pass because the "not a drive" case clears the probes.
        engine.probes[file] = { 0, 0, 5 };
        host = {};
        // host = {} drops the keys pointer, so it is set again.
        host.keys = &keys;
        host.passwords = { std::string("pw") };
        // Letters assigned by earlier cases are released so each case starts with D to Z free.
        for (char letter = 'D'; letter <= 'Z'; ++letter)
            (void)vmq::DriveLetters::release(letter);
        now += 10000; // no probe answer from the cache
        MountRequest r = withArguments();
        c.setup(*this, r);
        EXPECT_FALSE(open(r));
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], c.error);
        EXPECT_TRUE(engine.mounts.empty());
        EXPECT_TRUE(host.afterMounts.empty());
        // A check that stops the open still leaves only the filler as current key.
        EXPECT_EQ(clearKey(), KeyMaterial::NoKeyFiller());
    }
}

TEST_F(DriveOpenerTest, CancelledDialogEndsSilentlyAndChangesNothing)
{
    keys.setCurrentKey("fuer-alle");
    keys.cacheCurrentKey();
    // A password is cached for all drives and the current key cleared, so the cache is the only
    // key held.
    keys.ClearCurrentKey();
    const SecureString cacheBefore = keys.scrambledCachedPassword();
    // nullopt stands for the dialog being cancelled.
    host.passwords = { std::nullopt };
    EXPECT_FALSE(open(withArguments()));
    EXPECT_TRUE(engine.mounts.empty());
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.afterMounts.empty());
    // The cached password is compared in its scrambled form before and after.
    EXPECT_TRUE(keys.scrambledCachedPassword() == cacheBefore);
    EXPECT_FALSE(keys.hasKey());
}

TEST_F(DriveOpenerTest, WrongTypedPasswordIsToldOnceWithTheDriveName)
{
    // The engine answers 3, which the test treats as a wrong password.
    engine.mountResults = { 3 };
    host.passwords = { std::string("falsch"), std::string("never asked") };
    EXPECT_FALSE(open(withArguments()));
    // Only one ask: the second password stays unused, so a wrong typed password is not asked
    // again.
    EXPECT_EQ(host.asks.size(), 1u);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Der Zugangscode für dieses Laufwerk ist fehlerhaft Daten.vmq");
    EXPECT_EQ(engine.mounts.size(), 1u);
    EXPECT_FALSE(keys.hasKey());
}

TEST_F(DriveOpenerTest, SameKeyForAllUsesTheCacheAndAWrongOneIsWipedAndAskedFor)
{
    // First drive: typed, opened with the cache flag, the engine keeps the flag: cached.
    MountRequest r = withArguments();
    r.sameKeyForAll = true;
    // The engine leaves the cache flag at 1 on return, which is what lets the key be cached.
    engine.cacheFlagOnReturn = 1;
    host.passwords = { std::string("alle") };
    ASSERT_TRUE(open(r));
    EXPECT_EQ(engine.mounts[0].cacheFlag, 1);
    ASSERT_TRUE(keys.hasCachedPassword());
    // The cache holds the key only scrambled; the clear text is not found in it.
    EXPECT_EQ(keys.scrambledCachedPassword().view().find("alle"), std::string_view::npos);
    EXPECT_EQ(clearKey(), KeyMaterial::NoKeyFiller());

    // Second drive: no dialog, the cached key goes to the engine.
    host.asks.clear();
    ASSERT_TRUE(open(r));
    EXPECT_TRUE(host.asks.empty());
    EXPECT_EQ(engine.mounts[1].key, "alle");

    // Third drive: the cached key is wrong: wiped, the dialog asks, the second call opens.
    engine.mountResults = { 3, 0 };
    engine.cacheFlagOnReturn = 0;
    host.passwords = { std::string("anders") };
    ASSERT_TRUE(open(r));
    ASSERT_EQ(host.asks.size(), 1u);
    // retry false: the dialog is asked as a first try, not as a repeat after a wrong typed key.
    EXPECT_FALSE(host.asks[0].retry);
    EXPECT_EQ(engine.mounts[2].key, "alle");
    EXPECT_EQ(engine.mounts[3].key, "anders");
    EXPECT_FALSE(keys.hasCachedPassword());
    EXPECT_TRUE(host.errors.empty());

    // Without the engine keeping the flag, nothing is cached.
    engine.mountResults = {};
    host.passwords = { std::string("x") };
    ASSERT_TRUE(open(r));
    EXPECT_FALSE(keys.hasCachedPassword());
}

TEST_F(DriveOpenerTest, ReadOnlyAndFixedFlags)
{
    struct Case {
        const char* name;
        bool useArguments, argReadOnly, chosenReadOnly, oldReadOnly, fixedOption, forceFixed;
        int version;
        int32_t readOnlyFlag;
        bool fixed;
    };
    // Example: "read/write" has the read-only button chosen but uses arguments, so the argument
    // decides and the flag is 0; "version 5 stays writable" has OldReadOnly set, yet only version
    // 4 is forced read-only.
    const Case cases[] = {
        { "read/write", true, false, true, false, false, false, 5, 0, false },
        { "read-only argument", true, true, false, false, false, false, 5, 1, false },
        { "read-only button without arguments", false, false, true, false, false, false, 5, 1, false },
        { "old drive forced read-only", true, false, false, true, false, false, 4, 1, false },
        { "old drive without the option", true, false, false, false, false, false, 4, 0, false },
        { "version 5 stays writable", true, false, false, true, false, false, 5, 0, false },
        { "fixed option", true, false, false, false, true, false, 5, 0, true },
        { "forced fixed", true, false, false, false, false, true, 5, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.mounts.clear();
        engine.probes[file].version = c.version;
        // Skips the probe cache so the changed version reaches the opener.
        now += 10000;
        host.service->SetReadOnlyChosen(c.chosenReadOnly);
        host.options.OldReadOnly = c.oldReadOnly;
        host.options.MountAsFixedDisk = c.fixedOption;
        host.traegerdatei = file;
        host.passwords = { std::string("pw") };
        MountRequest r = withArguments();
        r.useArguments = c.useArguments;
        r.readOnly = c.argReadOnly;
        r.forceFixed = c.forceFixed;
        ASSERT_TRUE(open(r));
        ASSERT_EQ(engine.mounts.size(), 1u);
        EXPECT_EQ(engine.mounts[0].readOnlyFlag, c.readOnlyFlag);
        EXPECT_EQ(engine.mounts[0].fixed, c.fixed);
        // With arguments the request's "Y" is used; without them the test expects Z.
        EXPECT_EQ(engine.mounts[0].letter, c.useArguments ? "Y" : "Z");
    }
}

TEST_F(DriveOpenerTest, OpenForWritingElsewhereOffersAMessageToTheWriter)
{
    // Both codes mean the drive is open for writing elsewhere.
    for (int code : { 20, 35 }) {
        SCOPED_TRACE(code);
        host = {};
        host.keys = &keys;
        host.passwords = { std::string("pw") };
        // With the host's answer set to 6, the test expects the message to be sent to the writer.
        host.questionAnswer = 6;
        engine.mountResults = { code };
        EXPECT_FALSE(open(withArguments()));
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0],
            "Das Laufwerk ist durch einen Nutzer bereits im Schreib- /Lesemodus geöffnet. Sie können das Laufwerk im "
            "Nur-Lesemodus öffnen, oder dem Nutzer eine Nachricht senden!\r\nMöchten Sie eine kurze Nachricht "
            "senden?");
        ASSERT_EQ(host.sentToWriter.size(), 1u);
        // The message goes out as the file path and the text joined by "|".
        EXPECT_EQ(host.sentToWriter[0], file + "|Bitte das Laufwerk freigeben!");
        EXPECT_TRUE(host.errors.empty());
    }
    // Opened read-only, the same codes are plain errors.
    host = {};
    host.keys = &keys;
    host.passwords = { std::string("pw") };
    engine.mountResults = { 20 };
    MountRequest r = withArguments();
    r.readOnly = true;
    // Opened read-only, code 20 is shown with its engine text and no question.
    EXPECT_FALSE(open(r));
    EXPECT_TRUE(host.questions.empty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], vmq::TVMQEngine::EngineErrorText(20));
}

TEST_F(DriveOpenerTest, OtherEngineCodesShowTheirText)
{
    host.passwords = { std::string("pw") };
    engine.mountResults = { 32 };
    EXPECT_FALSE(open(withArguments()));
    ASSERT_EQ(host.errors.size(), 1u);
    // Code 32 is shown with the engine's own text for it.
    EXPECT_EQ(host.errors[0], vmq::TVMQEngine::EngineErrorText(32));
    EXPECT_TRUE(host.afterMounts.empty());
}

TEST_F(DriveOpenerTest, AutomaticKeyFileOpensWithoutDialogAndAWrongOneWarnsThenAsks)
{
    const std::string keyFolder = root + "/keys";
    std::filesystem::create_directories(keyFolder);
    std::string key(256, 'k');
    key[0] = '\0';
    // A 256-byte key beginning with a zero byte, named after the drive file with .vmk, in the
    // folder searched for key files.
    std::ofstream(keyFolder + "/Daten.vmk", std::ios::binary).write(key.data(), 256);
    host.options.KeyDiskPath = QString::fromStdString(keyFolder);

    ASSERT_TRUE(open(withArguments()));
    EXPECT_TRUE(host.asks.empty());
    // The key with its zero byte reaches the engine whole, as hexadecimal text.
    std::string hex;
    char two[3];
    // Only the first 100 bytes are expected, as uppercase hex two digits each: 200 characters,
    // starting "00".
    for (unsigned char c : key.substr(0, 100)) {
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    EXPECT_EQ(engine.mounts[0].key, hex);

    // Mount 1 with the key file is refused and warned about, then the dialog asks with retry true
    // and mount 2 with the typed key is accepted.
    engine.mountResults = { 3, 0 };
    host.passwords = { std::string("getippt") };
    ASSERT_TRUE(open(withArguments()));
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0],
        "Sie haben in den Einstellungen einen Pfad festgelegt, in dem automatisch nach passenden Schlüsseldateien "
        "gesucht werden soll. Eine namentlich stimmige Schlüsseldatei "
            + keyFolder + "/Daten.vmk wurde gefunden, der Schlüssel passt jedoch nicht zum Laufwerk Daten.vmq!");
    ASSERT_EQ(host.asks.size(), 1u);
    EXPECT_TRUE(host.asks[0].retry);
    EXPECT_EQ(engine.mounts[2].key, "getippt");

    // A wrong key on the second try ends with the plain wrong-key text.
    engine.mountResults = { 3, 3 };
    host.passwords = { std::string("wieder falsch") };
    EXPECT_FALSE(open(withArguments()));
    EXPECT_EQ(host.errors.back(), "Der Zugangscode für dieses Laufwerk ist fehlerhaft");
}

TEST_F(DriveOpenerTest, HintsAfterOpening)
{
    vmq::MountPartition partition { "/dev/sdz1", "USB", "Stick", true };
    MountRequest r = withArguments();
    r.kind = 3;
    r.partition = &partition;
    host.passwords = { std::string("pw") };
    ASSERT_TRUE(open(r));
    // For a partition the prompt names the drive by its second and third fields, "USB Stick".
    EXPECT_EQ(host.asks.back().prompt, "Passwort eingeben für Laufwerk >>USB Stick <<");
    ASSERT_EQ(host.infoIds, std::vector<int>{ 0 });

    host.infoIds.clear();
    // With fixedOrRemote false the host reports removable, and the info names E:\.
    host.fixedOrRemote = false;
    host.passwords = { std::string("pw") };
    ASSERT_TRUE(open(withArguments()));
    ASSERT_EQ(host.infoIds, std::vector<int>{ 1 });
    EXPECT_EQ(host.infos.back(),
        "Das Laufwerk E:\\ ist anscheinend ein Wechsellaufwerk.\r\nBitte entnehmen Sie auf keinen Fall den "
        "Datenträger");
}

TEST_F(DriveOpenerTest, GrowingDriveThatCannotGrowIntoTheFreeSpaceIsWarnedAbout)
{
    const std::string sparse = root + "/wachsend.vmq";
    {
        std::ofstream f(sparse, std::ios::binary);
        f.write("x", 1);
    }
    // 3 << 30 = 3221225472 bytes of file size, while only one byte was written.
    std::filesystem::resize_file(sparse, int64_t(3) << 30);
    engine.probes[sparse] = { 0, 0, 6 };
    // 1 << 30 = 1073741824 bytes free, which the warning shows as "1 Gigabyte".
    host.freeBytes = int64_t(1) << 30;
    host.passwords = { std::string("pw") };
    MountRequest r = withArguments();
    r.file = sparse;
    ASSERT_TRUE(open(r));
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_NE(host.warnings[0].find("<B><FONT color=\"#000080\">1 Gigabyte</FONT></B> zur Verfügung"), std::string::npos);
    EXPECT_NE(host.warnings[0].find("ACHTUNG!!"), std::string::npos);
}

TEST(VolumeProbe, SameFileWithinFiveSecondsAsksTheEngineOnce)
{
    vmqtest::RecordingEngine engine;
    engine.probes["/a"] = { 0, 4096, 6 };
    uint64_t now = 100000;
    // The clock lambda captures now by reference, so each ProbeVolume sees the advanced time.
    vmq::VolumeProbe probe(engine, [&] { return now; });
    int64_t offset = 0;
    EXPECT_EQ(probe.ProbeVolume("/a", offset), 6);
    EXPECT_EQ(offset, 4096);
    // 4999 ms later the cached answer is used; 1 ms more makes 5000 and the engine is asked again.
    now += 4999;
    EXPECT_EQ(probe.ProbeVolume("/a", offset), 6);
    EXPECT_EQ(engine.probeCalls, 1);
    now += 1;
    EXPECT_EQ(probe.ProbeVolume("/a", offset), 6);
    EXPECT_EQ(engine.probeCalls, 2);
    // An unknown file yields -1 with offset -1, and still counts as an engine call.
    EXPECT_EQ(probe.ProbeVolume("/b", offset), -1);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(engine.probeCalls, 3);
}

TEST(UncPath, Table)
{
    // True needs two backslashes, a server part and a backslash; a numbers-only server, an
    // underscore, no share separator, or ':' or '*' in the share make it false.
    const std::pair<const char*, bool> cases[] = {
        { "\\\\server\\share\\a.vmq", true },
        { "\\\\?\\UNC\\server\\share", true },
        { "\\\\srv-1\\share", true },
        { "\\\\-\\share", true },
        { "\\\\server\\", true },
        { "\\\\12345\\share", false },
        { "\\\\ser_ver\\share", false },
        { "\\\\server", false },
        { "\\\\server\\sh:are", false },
        { "\\\\server\\sh*are", false },
        { "C:\\daten\\a.vmq", false },
        { "/home/a.vmq", false },
        { "\\einzeln", false },
    };
    for (const auto& [path, unc] : cases)
        EXPECT_EQ(vmq::IsUncPath(path), unc) << path;
}
