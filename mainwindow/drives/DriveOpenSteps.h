#pragma once

// The steps of opening a drive in the window, in their order, each with its result and the text
// that says why the open stops: the drive file is there, is not compressed and holds a drive; a
// slot is free; the letter is free; the engine mounts it. The checks every road makes come from
// DriveOpenChecks below, in the window's words. The window's open (DriveOpener) and the remote
// control's (RemoteDriveOperations) compose them, each telling the texts its own way; what follows
// a mount is the window's AfterMount on both.

#include "core/DriveOpenChecks.h"

#include <cstdint>
#include <string>

namespace vmq {

class OpenCloseEngine;
class VolumeProbe;

// The letters an open may take, refreshed before a letter is tested.
class FreeLetters {
public:
    virtual ~FreeLetters() = default;
    virtual void FillFreeDriveLetters() = 0;
    virtual bool IsLetterFree(char upperLetter) = 0;
};

class DriveOpenSteps {
public:
    DriveOpenSteps(OpenCloseEngine& engine, VolumeProbe& probe);

    // A file, a path that can be read from its start, or a device the engine knows.
    bool IsFileOrDevicePresent(const std::string& path);
    OpenStep FilePresent(const std::string& file);
    OpenStep NotCompressed(const std::string& file);
    // Holds a drive: its format version and the volume's offset are written.
    OpenStep HoldsDrive(const std::string& file, int32_t& version, int64_t& offset);
    OpenStep SlotFree(int firstFreeSlot) const { return m_checks.SlotFree(firstFreeSlot); }
    // `letter` (trimmed; empty: none) becomes its upper-case first letter, which must be free.
    static OpenStep LetterFree(std::string& letter, FreeLetters& letters);
    // The engine's mount: its result code, and the engine's text for a failure.
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file, int32_t& cacheFlag,
        int32_t& readOnlyFlag, const char* engineKey);
    static std::string MountFailureText(int32_t result);

private:
    OpenCloseEngine& m_engine;
    VolumeProbe& m_probe;
    DriveOpenChecks m_checks;
};

} // namespace vmq
