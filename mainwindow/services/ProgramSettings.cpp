/*
 * Keeps the program options in one table of SettingsKey entries. Each entry ties an INI section
 * and key to a ProgramOptions member by pointer, with its kind, default and range, and says
 * whether a missing value keeps the current one. Load reads the keys in table order and, right
 * after certain keys, triggers their effects through SettingsEffects, so a key whose effect
 * depends on another key must come after it. Save writes every key to the file in memory and
 * stores it once.
 */
#include "mainwindow/services/ProgramSettings.h"

#include "platform/IniFile.h"

namespace vmq {

namespace {

using O = ProgramOptions;

// A Bool entry; its default is kept as 1 or 0 in the shared integer default.
SettingsKey b(const char* section, const char* key, bool O::*field, bool def, bool formState = false)
{
    SettingsKey k { section, key, SettingsKey::Bool };
    k.boolField = field;
    k.defaultValue = def ? 1 : 0;
    k.keepFormState = formState;
    return k;
}

SettingsKey t(const char* section, const char* key, QString O::*field, bool formState = false)
{
    SettingsKey k { section, key, SettingsKey::Text };
    k.textField = field;
    k.keepFormState = formState;
    return k;
}

// With min and max both 0 no range check is made. clamp chooses between moving an out-of-range
// value to the nearer bound and using the default.
SettingsKey i(const char* section, const char* key, int O::*field, int def, int min, int max, bool formState,
    bool clamp)
{
    SettingsKey k { section, key, SettingsKey::Integer };
    k.intField = field;
    k.defaultValue = def;
    k.keepFormState = formState;
    k.minimum = min;
    k.maximum = max;
    k.clamp = clamp;
    return k;
}

bool same(const char* a, const char* b) { return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0; }

} // namespace

const std::vector<SettingsKey>& ProgramSettings::Keys()
{
    // The order matters for Load: AL_Aktiv, AB_Aktiv and the token Library come before the keys
    // whose effects use them.
    static const std::vector<SettingsKey> keys = {
        b("Settings", "AutoAskPassword", &O::AutoAskPassword, true),
        b("Settings", "PassCache", &O::PassCache, false),
        t("Settings", "KeyDiskPath", &O::KeyDiskPath),
        t("Settings", "AltExplorer", &O::AltExplorer),
        t("Settings", "AltParams", &O::AltParams),
        b("Settings", "Autorun", &O::Autorun, false),
        b("Settings", "Waveopen", &O::Waveopen, true),
        b("Settings", "WaveClose", &O::WaveClose, true),
        b("Settings", "AutoSort", &O::AutoSort, true),
        b("Settings", "History", &O::History, true),
        b("Settings", "Emergency", &O::Emergency, false),
        b("Settings", "AutoStart", &O::AutoStart, true),
        b("Settings", "Detour", &O::Detour, true),
        b("Settings", "Processes", &O::Processes, true),
        b("Settings", "AutoUpdate", &O::AutoUpdate, false),
        i("Settings", "AutoCloseTime", &O::AutoCloseTime, 10, 1, 60, false, false),
        b("Settings", "AutoClose", &O::AutoClose, false),
        b("Settings", "AL_Aktiv", &O::AL_Aktiv, false),
        t("Settings", "AL_KEY", &O::AL_KEY, true),
        b("Settings", "LI_Aktiv", &O::LI_Aktiv, false, true),
        b("Settings", "AB_Aktiv", &O::AB_Aktiv, false, true),
        t("Settings", "AB_KEY", &O::AB_KEY, true),
        b("Settings", "CheckSigned", &O::CheckSigned, true, true),
        b("Settings", "VelmorandeCard", &O::VelmorandeCard, true, true),
        b("Settings", "VMC Emergency", &O::VMCEmergency, true, true),
        b("Settings", "CheckKeyTransmission", &O::CheckKeyTransmission, true, true),
        b("Settings", "CloseOnExit", &O::CloseOnExit, false, true),
        b("Settings", "CloseOnHibernate", &O::CloseOnHibernate, false, true),
        b("Settings", "MountAsFixedDisk", &O::MountAsFixedDisk, true, true),
        b("Settings", "CreateAsNTFS", &O::CreateAsNTFS, false, true),
        b("Settings", "OldReadOnly", &O::OldReadOnly, true, true),
        b("Settings", "StartMinimized", &O::StartMinimized, false, true),
        b("Settings", "ClearMostRecentlyUsed", &O::ClearMostRecentlyUsed, false, true),
        t("Token", "Library", &O::TokenLibrary, true),
        b("Token", "Active", &O::TokenActive, false),
        b("InterCom", "Enable", &O::InterComEnable, false, true),
        b("InterCom", "Cloud", &O::InterComCloud, false, true),
        b("InterCom", "LazySync", &O::LazySync, false, true),
        i("InterCom", "SyncFrequency", &O::SyncFrequency, 60, 30, 600, true, true),
        b("InterCom", "Workgroup", &O::Workgroup, false),
        i("Messages", "Rookie", &O::Rookie, 0, 0, 1000000, false, false),
    };
    return keys;
}

namespace {

void readKey(const IniFile& ini, const SettingsKey& k, ProgramOptions& o)
{
    const QString section = QString::fromUtf8(k.section);
    const QString key = QString::fromUtf8(k.key);
    // A form-state key missing from the file leaves the option as it stands. Other keys fall back
    // to their default, or to empty for text.
    if (k.keepFormState && !ini.valueExists(section, key))
        return;
    switch (k.kind) {
    case SettingsKey::Bool:
        o.*k.boolField = ini.readBool(section, key, k.defaultValue != 0);
        break;
    case SettingsKey::Text:
        o.*k.textField = ini.readString(section, key, k.keepFormState ? o.*k.textField : QString());
        break;
    case SettingsKey::Integer: {
        int v = ini.readInteger(section, key, k.defaultValue);
        // Examples: SyncFrequency 10 clamps to 30 and 900 to 600, while AutoCloseTime 0 or 90 is
        // not clamped and becomes 10.
        if (k.minimum != 0 || k.maximum != 0) {
            if (v < k.minimum)
                v = k.clamp ? k.minimum : k.defaultValue;
            else if (v > k.maximum)
                v = k.clamp ? k.maximum : k.defaultValue;
        }
        o.*k.intField = v;
        break;
    }
    }
}

} // namespace

void ProgramSettings::Load(const IniFile* ini, ProgramOptions& o, SettingsEffects& effects)
{
    // Set before the loop from the effects side, not from the file.
    o.ClearPageFileAtShutdown = effects.IsClearPageFileAtShutdownSet();
    for (const SettingsKey& k : Keys()) {
        // Without a file nothing is read, but the effects still run with the values already in
        // `o`.
        if (ini)
            readKey(*ini, k, o);
        // Key names are compared without case and must match whole, so "AutoClose" does not fire
        // for "AutoCloseTime".
        if (same(k.key, "Autorun")) {
            effects.ApplyAutorun(o.Autorun);
        } else if (same(k.key, "AutoClose")) {
            effects.AutoCloseChanged();
        } else if (same(k.key, "AL_KEY")) {
            if (o.AL_Aktiv)
                effects.RegisterCloseAllHotKey(o.AL_KEY);
        } else if (same(k.key, "LI_Aktiv")) {
            if (o.LI_Aktiv)
                effects.RegisterSlotHotKeys();
        } else if (same(k.key, "AB_KEY")) {
            if (o.AB_Aktiv)
                effects.RegisterQuitHotKey(o.AB_KEY);
        } else if (same(k.section, "Token") && same(k.key, "Active")) {
            // A token library that fails to load switches the token off again, so the next Save
            // writes it as off.
            if (o.TokenActive && !effects.LoadTokenLibrary(o.TokenLibrary))
                o.TokenActive = false;
        } else if (same(k.key, "SyncFrequency")) {
            // Seconds to milliseconds: 60 gives 60000.
            effects.SetLazySyncInterval(o.SyncFrequency * 1000);
        }
    }
    // Message flags are loaded only when the file has a Messages section.
    if (ini && ini->sectionExists("Messages"))
        effects.LoadMessageFlags();
    effects.EnableWorkgroupOptions(o.Workgroup);
}

bool ProgramSettings::Save(IniFile* ini, const ProgramOptions& o, const SaveExtras& extras, QString* error)
{
    // No file means nothing to write, which counts as success.
    if (!ini)
        return true;
    // One write of the whole file at the end, not one per key.
    ini->setAutoSave(false);
    for (const SettingsKey& k : Keys()) {
        const QString section = QString::fromUtf8(k.section);
        const QString key = QString::fromUtf8(k.key);
        switch (k.kind) {
        case SettingsKey::Bool:
            // Written in memory (auto-save is off); the one save at the end reports a failure.
            (void)ini->writeBool(section, key, o.*k.boolField);
            break;
        case SettingsKey::Text:
            (void)ini->writeString(section, key, o.*k.textField);
            break;
        case SettingsKey::Integer:
            (void)ini->writeInteger(section, key, o.*k.intField);
            break;
        }
    }
    // The status marks are only ever written as true; a false extra leaves any existing value in
    // place.
    if (extras.firstStartShown)
        (void)ini->writeBool("Status", "FirstStart", true);
    if (extras.energyDone)
        (void)ini->writeBool("Status", "Energy", true);
    if (extras.writeMessageFlags)
        extras.writeMessageFlags(*ini);
    const bool ok = ini->save(error);
    // Auto-save is turned back on whether the save worked or not; the return value reports the
    // result.
    ini->setAutoSave(true);
    return ok;
}

// Only whether the value exists counts, not what it holds; without a file both checks are false.
bool ProgramSettings::FirstStartShown(const IniFile* ini) { return ini && ini->valueExists("Status", "FirstStart"); }
bool ProgramSettings::EnergyDone(const IniFile* ini) { return ini && ini->valueExists("Status", "Energy"); }

} // namespace vmq
