/*
 * Drives ProgramSettings' Load and Save against real INI files under a temporary system root: a
 * round trip over every key of its table, how missing, malformed, out-of-range, duplicate and
 * differently cased entries load, and the order in which loading calls its side effects.
 * RecordingEffects stands in for the effects interface and logs each call as a short string, so a
 * test can compare the whole sequence at once. Its two flags choose what the page-file query and
 * the token library load answer. Each test first writes the file and then opens an IniFile on it,
 * so the reader sees exactly the bytes written.
 */
#include "mainwindow/services/ProgramSettings.h"

#include "mainwindow/options/SettingsFile.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>

using vmq::IniFile;
using vmq::ProgramOptions;
using vmq::ProgramSettings;
using vmq::SettingsKey;

namespace {

// Records every side effect of loading, in order.
class RecordingEffects : public vmq::SettingsEffects {
public:
    // Each entry names one effect and its argument, such as "lazysync 30000"; tests compare the
    // list with an exact expected sequence, so an added or reordered call fails them.
    std::vector<std::string> calls;
    bool pageFile = false;
    bool tokenLoads = true;
    // Its answer is what Load copies into ClearPageFileAtShutdown, as SideEffectsRunInTheirOrder
    // checks with the flag set to true.
    bool IsClearPageFileAtShutdownSet() override { calls.push_back("pagefile?"); return pageFile; }
    void ApplyAutorun(bool on) override { calls.push_back(std::string("autorun=") + (on ? "1" : "0")); }
    void AutoCloseChanged() override { calls.push_back("autoclose"); }
    void RegisterCloseAllHotKey(const QString& s) override { calls.push_back("hotkey AL " + s.toStdString()); }
    void RegisterSlotHotKeys() override { calls.push_back("hotkeys LI"); }
    void RegisterQuitHotKey(const QString& s) override { calls.push_back("hotkey AB " + s.toStdString()); }
    // Returning false makes Load leave TokenActive off even when the file says Active=1.
    bool LoadTokenLibrary(const QString& l) override { calls.push_back("token " + l.toStdString()); return tokenLoads; }
    void SetLazySyncInterval(int ms) override { calls.push_back("lazysync " + std::to_string(ms)); }
    void LoadMessageFlags() override { calls.push_back("messages"); }
    void EnableWorkgroupOptions(bool on) override { calls.push_back(std::string("workgroup=") + (on ? "1" : "0")); }
};

class ProgramSettingsTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    // A file name under the temporary root, so each test starts without a settings file until it
    // writes one.
    QString path = QString::fromStdString(root.sub("VMQuor8.ini"));
    // Writes through AtomicFile, the same way a save replaces the file; a failing ASSERT here ends
    // only this helper, not the calling test.
    void writeFile(const std::string& text) { ASSERT_TRUE(vmq::AtomicFile::write(path.toStdString(), text)); }
};

// Every key flipped from its form state, saved and loaded into a fresh form: all come back.
TEST_F(ProgramSettingsTest, EveryKeySurvivesSaveAndReload)
{
    ProgramOptions changed;
    // Every key is set to something a fresh ProgramOptions does not hold: booleans inverted, texts
    // made unique per key, integers at their maximum, so a key that is not saved or not loaded
    // shows up as a mismatch below.
    for (const SettingsKey& k : ProgramSettings::Keys()) {
        if (k.kind == SettingsKey::Bool)
            changed.*k.boolField = !(changed.*k.boolField);
        else if (k.kind == SettingsKey::Text)
            changed.*k.textField = QString("Wert für %1").arg(k.key);
        else
            changed.*k.intField = k.maximum;
    }
    // Set on its own so the saved file asks for the token; Load keeps it only when the recorded
    // library load succeeds, which is the default here.
    changed.TokenActive = true;
    {
        // The block ends this IniFile before another is opened on the same path to load what was
        // saved.
        IniFile ini(path);
        ProgramSettings::SaveExtras extras;
        extras.firstStartShown = true;
        ASSERT_TRUE(ProgramSettings::Save(&ini, changed, extras));
    }
    IniFile ini(path);
    ProgramOptions loaded;
    RecordingEffects effects;
    // Load fills the options through the same pointer-to-member fields the key table names, so the
    // check below walks the table again.
    ProgramSettings::Load(&ini, loaded, effects);
    for (const SettingsKey& k : ProgramSettings::Keys()) {
        SCOPED_TRACE(k.key);
        if (k.kind == SettingsKey::Bool)
            EXPECT_EQ(loaded.*k.boolField, changed.*k.boolField);
        else if (k.kind == SettingsKey::Text)
            EXPECT_EQ(loaded.*k.textField, changed.*k.textField);
        else
            EXPECT_EQ(loaded.*k.intField, changed.*k.intField);
    }
    // FirstStart was written from the extras; Energy was left at its default, so it reads back
    // false.
    EXPECT_TRUE(ProgramSettings::FirstStartShown(&ini));
    EXPECT_FALSE(ProgramSettings::EnergyDone(&ini));
}

TEST_F(ProgramSettingsTest, MissingKeysGiveTheDefaultOrKeepTheFormState)
{
    // CheckSigned and CloseOnHibernate are present but hold no number; every other key is absent.
    writeFile("[Settings]\r\nCheckSigned=x\r\nCloseOnHibernate=abc\r\n");
    IniFile ini(path);
    ProgramOptions o;
    RecordingEffects effects;
    ProgramSettings::Load(&ini, o, effects);
    // Table defaults for keys without a form state.
    EXPECT_TRUE(o.AutoAskPassword);
    EXPECT_FALSE(o.Autorun);
    // 10 is the table default for AutoCloseTime; the out-of-range cases below fall back to the
    // same value.
    EXPECT_EQ(o.AutoCloseTime, 10);
    // Missing keys with a form state keep it (the default would differ).
    EXPECT_FALSE(o.VelmorandeCard);
    EXPECT_TRUE(o.InterComEnable);
    EXPECT_EQ(o.AL_KEY, "Ctrl+Alt+A");
    // Present but not a number: the table default, not the form state.
    EXPECT_TRUE(o.CheckSigned);
    EXPECT_FALSE(o.CloseOnHibernate);
}

TEST_F(ProgramSettingsTest, SignatureCheckFollowsAPresentZeroOnly)
{
    // Two cases: an empty section, where the key is missing and the check stays on, and an
    // explicit 0, which turns it off.
    for (auto [text, expected] : { std::pair { "", true }, std::pair { "CheckSigned=0\r\n", false } }) {
        writeFile(std::string("[Settings]\r\n") + text);
        IniFile ini(path);
        ProgramOptions o;
        RecordingEffects effects;
        ProgramSettings::Load(&ini, o, effects);
        EXPECT_EQ(o.CheckSigned, expected) << text;
    }
}

TEST_F(ProgramSettingsTest, OutOfRangeValuesAreChecked)
{
    // Each case gives one file and three expected values; a value its line does not name must come
    // out at its default of 10, 60 or 0.
    struct Case {
        const char* line;
        int autoCloseTime, syncFrequency, rookie;
    } cases[] = {
        { "[Settings]\r\nAutoCloseTime=0\r\n", 10, 60, 0 },
        { "[Settings]\r\nAutoCloseTime=61\r\n", 10, 60, 0 },
        { "[Settings]\r\nAutoCloseTime=60\r\n", 60, 60, 0 },
        { "[Settings]\r\nAutoCloseTime=-5\r\n", 10, 60, 0 },
        // The spin edit's range: a value outside is shown at its limit.
        { "[InterCom]\r\nSyncFrequency=5\r\n", 10, 30, 0 },
        { "[InterCom]\r\nSyncFrequency=100000\r\n", 10, 600, 0 },
        { "[Messages]\r\nRookie=-1\r\n", 10, 60, 0 },
        { "[Messages]\r\nRookie=3\r\n", 10, 60, 3 },
    };
    // AutoCloseTime keeps 60 but not 0, 61 or -5, which each fall back to 10; SyncFrequency is
    // clamped to 30..600 instead of reset; Rookie keeps 3 but turns -1 into 0.
    for (const Case& c : cases) {
        writeFile(c.line);
        IniFile ini(path);
        ProgramOptions o;
        RecordingEffects effects;
        ProgramSettings::Load(&ini, o, effects);
        EXPECT_EQ(o.AutoCloseTime, c.autoCloseTime) << c.line;
        EXPECT_EQ(o.SyncFrequency, c.syncFrequency) << c.line;
        EXPECT_EQ(o.Rookie, c.rookie) << c.line;
        // The clamped value, not the stored one, reaches the effect: 30 seconds become 30000, the
        // same factor of 1000 that turns SyncFrequency=120 into lazysync 120000.
        if (std::string(c.line).find("SyncFrequency=5\r") != std::string::npos) {
            EXPECT_NE(std::find(effects.calls.begin(), effects.calls.end(), "lazysync 30000"), effects.calls.end());
        }
    }
}

TEST_F(ProgramSettingsTest, ProfileRulesCaseAndDuplicates)
{
    // Section and key names match regardless of case: [settings] is the settings section, autorun
    // and AUTORUN are one key, and ALTEXPLORER fills AltExplorer.
    writeFile("[settings]\r\nautorun=1\r\nAUTORUN=0\r\nALTEXPLORER=/usr/bin/fm\r\n[Settings]\r\nAutoSort=0\r\n");
    IniFile ini(path);
    ProgramOptions o;
    RecordingEffects effects;
    ProgramSettings::Load(&ini, o, effects);
    EXPECT_TRUE(o.Autorun); // the first key wins
    EXPECT_EQ(o.AltExplorer, "/usr/bin/fm");
    EXPECT_TRUE(o.AutoSort); // the second section of that name is never read
}

TEST_F(ProgramSettingsTest, SideEffectsRunInTheirOrder)
{
    // Every flag that leads to an effect is set, so the expected list shows the full order, from
    // the page-file query first to the workgroup switch last.
    writeFile("[Settings]\r\nAutorun=1\r\nAutoClose=1\r\nAL_Aktiv=1\r\nAL_KEY=Ctrl+Alt+Q\r\nLI_Aktiv=1\r\n"
              "AB_Aktiv=1\r\nAB_KEY=Ctrl+Alt+X\r\n[Token]\r\nLibrary=/lib/p11.so\r\nActive=1\r\n"
              "[InterCom]\r\nSyncFrequency=120\r\nWorkgroup=1\r\n[Messages]\r\n7=0\r\n");
    IniFile ini(path);
    ProgramOptions o;
    RecordingEffects effects;
    // With the query answering true, the test checks that the answer lands in the options, not
    // only that it was asked.
    effects.pageFile = true;
    ProgramSettings::Load(&ini, o, effects);
    // SyncFrequency=120 arrives as 120000, and the [Messages] section makes the message flags load
    // between the sync interval and the workgroup switch.
    const std::vector<std::string> expected = { "pagefile?", "autorun=1", "autoclose", "hotkey AL Ctrl+Alt+Q",
        "hotkeys LI", "hotkey AB Ctrl+Alt+X", "token /lib/p11.so", "lazysync 120000", "messages", "workgroup=1" };
    EXPECT_EQ(effects.calls, expected);
    EXPECT_TRUE(o.ClearPageFileAtShutdown);
    EXPECT_TRUE(o.TokenActive);
}

TEST_F(ProgramSettingsTest, TokenSupportStaysOffWhenTheLibraryDoesNotLoad)
{
    writeFile("[Token]\r\nLibrary=/nowhere.so\r\nActive=1\r\n[Settings]\r\nAL_Aktiv=0\r\n");
    IniFile ini(path);
    ProgramOptions o;
    RecordingEffects effects;
    effects.tokenLoads = false;
    ProgramSettings::Load(&ini, o, effects);
    // The load is still attempted with the named library, but its failure keeps Active=1 from
    // taking effect.
    EXPECT_FALSE(o.TokenActive);
    // No hot key without its flag, no message flags without their section, autorun still mirrored.
    const std::vector<std::string> expected
        = { "pagefile?", "autorun=0", "autoclose", "token /nowhere.so", "lazysync 60000", "workgroup=0" };
    EXPECT_EQ(effects.calls, expected);
}

TEST_F(ProgramSettingsTest, NoFileKeepsTheFormAndStillRunsTheEffects)
{
    ProgramOptions o;
    o.CheckSigned = false;
    RecordingEffects effects;
    // With no IniFile the form's own values stay, here CheckSigned false instead of the default
    // true, yet the effects still run from first to last.
    ProgramSettings::Load(nullptr, o, effects);
    EXPECT_FALSE(o.CheckSigned);
    EXPECT_EQ(effects.calls.front(), "pagefile?");
    EXPECT_EQ(effects.calls.back(), "workgroup=0");
    // Saving without a file reports success.
    EXPECT_TRUE(ProgramSettings::Save(nullptr, o, {}));
}

TEST_F(ProgramSettingsTest, SaveWritesStatusAndMessageFlagsAndKeepsForeignKeys)
{
    // Sections the settings table does not own; Save must carry them over while it rewrites the
    // file.
    writeFile("[Access]\r\nLast Used=01.01.2026 10:00:00\r\n[Certificate]\r\nFingerprint=AB12\r\n");
    IniFile ini(path);
    ProgramSettings::SaveExtras extras;
    extras.firstStartShown = true;
    extras.energyDone = true;
    // The callback gets the open file to write the message flags into; its own EXPECT checks that
    // the write succeeded.
    extras.writeMessageFlags = [](IniFile& f) { EXPECT_TRUE(f.writeBool("Messages", "0", false)); };
    ASSERT_TRUE(ProgramSettings::Save(&ini, ProgramOptions(), extras));
    IniFile again(path);
    EXPECT_EQ(again.readString("Status", "FirstStart"), "1");
    EXPECT_EQ(again.readString("Status", "Energy"), "1");
    EXPECT_EQ(again.readString("Messages", "0"), "0");
    EXPECT_EQ(again.readString("Certificate", "Fingerprint"), "AB12");
    EXPECT_EQ(again.readString("Access", "Last Used"), "01.01.2026 10:00:00");
    // A default ProgramOptions still writes its false booleans, as 0.
    EXPECT_EQ(again.readString("Settings", "VMC Emergency"), "0");
}

// A save that dies between writing and renaming leaves its temporary file behind: the old
// settings file is still whole, and the program reads it, not the half-written one.
TEST_F(ProgramSettingsTest, InterruptedSaveLeavesTheOldFileWhole)
{
    ProgramOptions before;
    before.AltExplorer = "/usr/bin/old";
    {
        IniFile ini(path);
        ASSERT_TRUE(ProgramSettings::Save(&ini, before, {}));
    }
    // The inode of the first saved file, compared with the one after the second save below.
    struct stat st1 {};
    ::stat(path.toStdString().c_str(), &st1);
    std::string oldBytes;
    EXPECT_TRUE(vmq::AtomicFile::read(path.toStdString(), oldBytes));

    // The crash: only a partial temporary file was written.
    EXPECT_TRUE(vmq::AtomicFile::write(root.sub(".VMQuor8.ini.tmpA1b2C3"), oldBytes.substr(0, oldBytes.size() / 2)));
    IniFile ini(path);
    ProgramOptions o;
    RecordingEffects effects;
    ProgramSettings::Load(&ini, o, effects);
    EXPECT_EQ(o.AltExplorer, "/usr/bin/old");

    // A save that completes replaces the file by a rename (a new file), never rewrites it in place.
    o.AltExplorer = "/usr/bin/new";
    ASSERT_TRUE(ProgramSettings::Save(&ini, o, {}));
    struct stat st2 {};
    ::stat(path.toStdString().c_str(), &st2);
    // A different inode shows the path now names a new file, which a rename gives and an in-place
    // rewrite would not.
    EXPECT_NE(st1.st_ino, st2.st_ino);
    EXPECT_EQ(IniFile(path).readString("Settings", "AltExplorer"), "/usr/bin/new");
}

TEST_F(ProgramSettingsTest, AFailedSaveIsReported)
{
    // The settings file's folder replaced by a file: the temporary file can't be made.
    IniFile ini(QString::fromStdString(root.sub("nofolder/VMQuor8.ini")));
    EXPECT_TRUE(vmq::AtomicFile::write(root.sub("nofolder"), "x"));
    QString error;
    // The optional error text is filled when the save fails.
    EXPECT_FALSE(ProgramSettings::Save(&ini, ProgramOptions(), {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
