#pragma once

#include <string>
#include <sys/types.h>

namespace vmq {

// Where the machine-wide and per-user state lives. Everything follows VMQ_SYSTEM_ROOT when it is
// set (per-user and runtime folders included), so a test's root holds all of it. The environment
// is read on every call: a test may move the root between two calls.
//
// With VMQ_SYSTEM_ROOT=R:   R/registry/HKLM.reg, R/registry/HKCR.reg, R/dosdevices/<l>:,
//   R/certstores/<STORE>, R/disks, R/engine, R/run (drives in R/run/drives/<uid>/<L>), R/home/<user>
//   (.config, .local/share, Desktop; HKCU in .config/vmquor/HKCU.reg), R/run/user/<uid>, R/tmp;
//   <uid> is the caller's (PKEXEC_UID) for a program that pkexec started as root.
// Without it: /var/lib/vmquor (root, or when it exists) else $XDG_DATA_HOME/vmquor-system;
//   runtime /run/vmquor (root) else $XDG_RUNTIME_DIR/vmquor, else (no session) the user's
//   ${XDG_STATE_HOME:-~/.local/state}/vmquor/run, never a shared temporary folder; root's per-user
//   parts in $XDG_RUNTIME_DIR/vmquor, else /run/user/0/vmquor; per-user folders from the XDG
//   variables and $HOME; temporary folder $TMPDIR or /tmp.
class SystemRoot {
public:
    static bool isRedirected(); // VMQ_SYSTEM_ROOT is set
    static std::string root();

    static std::string registryFolder();
    static std::string hklmHivePath();
    static std::string hkcrHivePath();
    static std::string hkcuHivePath();
    static std::string dosDevicesFolder();
    static std::string machineCertStoresFolder();
    static std::string userCertStoresFolder();
    static std::string disksFolder();
    static std::string engineFolder();
    static std::string commonAppDataFolder();
    static std::string systemFolder();

    static std::string machineRuntimeFolder();
    static std::string drivesFolder();
    // The mount point of an engine drive of this process's user: <machine runtime>/drives/<uid>/<L>,
    // upper-case letter, in a folder of that user alone (as the engine's driver makes it).
    static std::string driveMountPoint(char letter);
    static std::string userRuntimeFolder();
    static std::string machineEngineSocket();
    static std::string userEngineSocket();

    static std::string userName();
    static std::string homeFolder();
    static std::string configFolder();  // XDG config: the roaming application data
    static std::string dataFolder();    // XDG data: the local application data
    static std::string desktopFolder();
    static std::string documentsFolder();
    static std::string tempFolder();

    // Root's session folder, where a login would have put it; without XDG_RUNTIME_DIR root's
    // per-user parts live in <this>/vmquor.
    static constexpr const char* kRootSessionRuntimeFolder = "/run/user/0";
    // For root without XDG_RUNTIME_DIR: makes that folder (0700) and sets the variable to it,
    // so Qt finds a runtime folder and the per-user parts stay where they were. Call before
    // the application object exists. True when it set the variable.
    [[nodiscard]] static bool provideRootRuntimeFolder();

    // Creates the folder and its parents; `mode` applies to the folders made here.
    [[nodiscard]] static bool ensureFolder(const std::string& path, mode_t mode = 0755);
};

} // namespace vmq
