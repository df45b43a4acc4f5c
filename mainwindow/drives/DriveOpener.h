#pragma once

#include "core/DriveFileChecks.h"
#include "mainwindow/drives/DriveOpenSteps.h"
#include "mainwindow/drives/OpenCloseEngine.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vmq {

class DriveNotices;
class KeyMaterial;
class MessageDialogs;
class SlotService;
class VolumeProbe;
class WriteConflictCheck;
struct ProgramOptions;

// The partition chosen in the partition selector, as the open path reads it.
struct MountPartition {
    std::string devicePath;
    std::string description1;
    std::string description2;
    bool removable = false;
};

// The arguments of `MountDrive`, in their order.
struct MountRequest {
    uint8_t kind = 0; // 3 = a partition from the partition selector
    const MountPartition* partition = nullptr;
    bool useArguments = false;
    std::string file;
    std::string letter;
    bool readOnly = false;
    bool sameKeyForAll = false;
    bool forceFixed = false;
};

// The window's steps before an open: the workgroup's write-conflict test, then for some entries the
// offer to check the drive's signature or take its key by certificate (or only the key's half).
enum class PreOpen { None, Conflict, ConflictAndOffer, ConflictAndKeyOffer };
// What an open on the window's road came to: stopped by the workgroup's conflict, or tried.
enum class OpenOutcome { Opened, NotOpened, WriteConflict };

// `MountDrive`: checks the container, picks slot and letter, obtains the key, calls the
// engine and either tells that it opened (`DriveNotices::mounted`) or tells the user why the
// drive stayed closed. A failed or cancelled open changes no slot, letter or cache.
class DriveOpener {
public:
    // A key into the current key (the key area's kinds); false = cancelled or no key.
    using KeyRequest = std::function<bool(int kind, bool retry, const std::string& prompt)>;
    // The disks the hints after an open look at; tests replace them.
    struct Disks {
        std::function<int64_t(const std::string& path)> freeBytes; // of the volume holding the path; -1 unknown
        std::function<std::string(const std::string& path)> driveRoot; // the drive a drive file lies on
        std::function<bool(const std::string& path)> fixedOrRemote;
        static Disks Real();
    };

    // A request without its own arguments (`useArguments` false) opens `fileToOpen` under the last
    // free letter, read-only as the slots' choice says. The workgroup (may be null) hears the
    // message for a writer who holds the drive.
    DriveOpener(OpenCloseEngine& engine, KeyMaterial& keys, VolumeProbe& probe, SlotService& slotService,
        const ProgramOptions& options, MessageDialogs& messages, DriveNotices& notices, KeyRequest getPassword,
        WriteConflictCheck* workgroup = nullptr, Disks disks = Disks::Real());

    void SetFileToOpen(const std::string& file) { m_fileToOpen = file; }
    // True when the drive was opened.
    bool MountDrive(const MountRequest& request);

    // True when the path exists as a file, can be opened for reading, or the engine knows it
    // as a device.
    bool IsFileOrDevicePresent(const std::string& path);

    static std::string DisplayName(const MountRequest& request, const std::string& file);
    static std::string PasswordPrompt(const std::string& displayName);

private:
    // The steps of `MountDrive`, in their order; each false or `Abandoned` ends the open.
    struct OpenAttempt;
    // Opened; failed and told; abandoned (a cancelled key, a wrong typed key): the tray stays as it is.
    enum class OpenEnd { Opened, Failed, Abandoned };
    bool checkDriveFile(OpenAttempt& open);
    void chooseFlags(const MountRequest& request, OpenAttempt& open);
    bool obtainKey(OpenAttempt& open);
    bool chooseLetter(const MountRequest& request, OpenAttempt& open);
    OpenEnd openAndTell(OpenAttempt& open);
    OpenEnd retryAfterWrongKey(OpenAttempt& open, bool fromKeyFile);
    int32_t callEngine(OpenAttempt& open);
    void warnWhenGrowthDoesNotFit(const std::string& file);
    void hintsAfterOpen(const MountRequest& request, const std::string& file);
    // A step that stops the open is told in the window's error box.
    bool tell(const OpenStep& step);

    OpenCloseEngine& m_engine;
    KeyMaterial& m_keys;
    SlotService& m_slots;
    const ProgramOptions& m_options;
    MessageDialogs& m_messages;
    DriveNotices& m_notices;
    KeyRequest m_getPassword;
    WriteConflictCheck* m_workgroup;
    Disks m_disks;
    std::string m_fileToOpen;
    DriveOpenSteps m_steps;
};

} // namespace vmq
