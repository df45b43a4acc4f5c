#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace vmq {

class IniFile;

// The program options as the options page holds them. The initial values are the states the
// page's controls have when the window is created ("form state").
struct ProgramOptions {
    // section "Settings"
    bool AutoAskPassword = true;
    bool PassCache = false;
    QString KeyDiskPath;
    QString AltExplorer;
    QString AltParams;
    bool Autorun = false;
    bool Waveopen = true;
    bool WaveClose = true;
    bool AutoSort = true;
    bool History = true;
    bool Emergency = false;
    bool AutoStart = true;
    bool Detour = true;
    bool Processes = true;
    bool AutoUpdate = false;
    int AutoCloseTime = 10; // minutes
    bool AutoClose = false;
    bool AL_Aktiv = false;
    QString AL_KEY = "Ctrl+Alt+A";
    bool LI_Aktiv = false;
    bool AB_Aktiv = false;
    QString AB_KEY = "Ctrl+Alt+B";
    bool CheckSigned = true;
    bool VelmorandeCard = false;
    bool VMCEmergency = false;
    bool CheckKeyTransmission = true;
    bool CloseOnExit = false;
    bool CloseOnHibernate = true;
    bool MountAsFixedDisk = true;
    bool CreateAsNTFS = false;
    bool OldReadOnly = true;
    bool StartMinimized = false;
    bool ClearMostRecentlyUsed = false;
    // section "Token"
    QString TokenLibrary;
    bool TokenActive = false;
    // section "InterCom"
    bool InterComEnable = true;
    bool InterComCloud = true;
    bool LazySync = true;
    int SyncFrequency = 60; // seconds
    bool Workgroup = false;
    // section "Messages"
    int Rookie = 0;
    // mirrored in the registry only
    bool ClearPageFileAtShutdown = false;
};

// What loading the settings does besides filling the options, in the order it happens.
class SettingsEffects {
public:
    virtual ~SettingsEffects() = default;
    virtual bool IsClearPageFileAtShutdownSet() = 0;
    virtual void ApplyAutorun(bool on) = 0;
    virtual void AutoCloseChanged() = 0;
    virtual void RegisterCloseAllHotKey(const QString& shortcut) = 0;
    virtual void RegisterSlotHotKeys() = 0;
    virtual void RegisterQuitHotKey(const QString& shortcut) = 0;
    virtual bool LoadTokenLibrary(const QString& library) = 0; // false: token support stays off
    virtual void SetLazySyncInterval(int milliseconds) = 0;
    virtual void LoadMessageFlags() = 0; // only when the section "Messages" exists
    virtual void EnableWorkgroupOptions(bool on) = 0;
};

// One key of the settings file and where it lives in ProgramOptions.
struct SettingsKey {
    enum Kind { Bool, Integer, Text };
    const char* section;
    const char* key;
    Kind kind;
    bool ProgramOptions::*boolField = nullptr;
    int ProgramOptions::*intField = nullptr;
    QString ProgramOptions::*textField = nullptr;
    int defaultValue = 0;      // Bool and Integer: the value for a missing or unreadable key
    bool keepFormState = false; // read only when present; the default only for an unreadable value
    int minimum = 0, maximum = 0; // Integer: the accepted range (both 0: any)
    bool clamp = false;           // out of range: clamped (as its spin edit shows it), else the default
};

// The settings table and the two operations on the settings file.
class ProgramSettings {
public:
    static const std::vector<SettingsKey>& Keys();

    // Reads every key into `options` with the side effects in their order. Without a file the
    // options keep their states, the side effects still run.
    static void Load(const IniFile* ini, ProgramOptions& options, SettingsEffects& effects);

    struct SaveExtras {
        bool firstStartShown = false; // "Status"/"FirstStart"
        bool energyDone = false;      // "Status"/"Energy"
        std::function<void(IniFile&)> writeMessageFlags;
    };
    // Writes every key, then the status flags and the message flags, then writes the file once
    // (through a temporary file). False with `error` when the file could not be written.
    [[nodiscard]] static bool Save(IniFile* ini, const ProgramOptions& options, const SaveExtras& extras, QString* error = nullptr);

    static bool FirstStartShown(const IniFile* ini);
    static bool EnergyDone(const IniFile* ini);
};

} // namespace vmq
