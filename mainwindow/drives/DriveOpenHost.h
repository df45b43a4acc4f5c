#pragma once

#include "mainwindow/drives/DriveOpenSteps.h"

#include <cstdint>
#include <string>

namespace vmq {

// What opening a drive needs from the main window: its controls, its slots and the steps that
// belong to other areas (the messages come by reference). The window implements it; tests script it.
class DriveOpenHost : public FreeLetters {
public:
    virtual ~DriveOpenHost() = default;

    virtual std::string EngineErrorText(int32_t code) = 0;

    // Controls read by the open.
    virtual std::string TraegerdateiText() = 0; // lblTraegerdatei
    virtual bool ReadOnlyChosen() = 0; // rbRead
    virtual bool ReadOnlyOldVolumes() = 0; // cbReadOnlyOldVolumes
    virtual bool MountAsFixedDisk() = 0; // cbMountAsFixedDisk
    virtual std::string KeyDiskPath() = 0; // edtKeyDiskPath

    // Slots and letters.
    virtual int FirstFreeSlot() = 0;
    virtual std::string LastFreeLetter() = 0;
    // FillFreeDriveLetters and IsLetterFree: FreeLetters.
    virtual void AfterMount(const std::string& letter, const std::string& file, int slot) = 0;
    virtual void UpdateTrayIcon() = 0;

    // Obtains a key into `CurrentKey`; false = cancelled or no key.
    virtual bool GetPassword(int kind, bool retry, const std::string& prompt) = 0;

    // Disks: free bytes of the volume that holds a path (-1 unknown), and the drive a drive
    // file lies on, for the hints after opening.
    virtual int64_t FreeBytesOfPath(const std::string& path) = 0;
    virtual std::string DriveRootOfPath(const std::string& path) = 0;
    virtual bool IsOnFixedOrRemoteDrive(const std::string& path) = 0;

    // Workgroup: a short message to whoever holds the drive open for writing.
    virtual void SendMessageToWriter(const std::string& file, const std::string& text) = 0;
};

} // namespace vmq
