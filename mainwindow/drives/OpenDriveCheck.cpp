/*
 * Checks this window's slots first and only then asks the engine, so a file held in a slot is
 * answered without any engine call.
 */
#include "mainwindow/drives/OpenDriveCheck.h"

#include "core/MountedDrives.h"
#include "mainwindow/common/SameFile.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/services/SlotTable.h"

namespace vmq {

namespace {

constexpr int64_t kBlockedOffset = -99; // VMQTryFindVolumeOffset: another process blocks the file

} // namespace

OpenDriveCheck::OpenDriveCheck(const SlotTable& slots, DriveEngine& engine) : m_slots(slots), m_engine(engine) {}

std::string OpenDriveCheck::LetterOf(const std::string& path) const
{
    if (const int slot = m_slots.SlotIndexOfPath(path); slot >= 0)
        return m_slots[slot].Letter;
    // With no engine loaded, or when the engine's drive list fails, the answer is empty rather
    // than an error.
    if (!m_engine.Loaded())
        return {};
    MountedDrivesInfo info;
    if (m_engine.GetMountedDrives(info) != 0)
        return {};
    for (const MountedDrive& drive : MountedDrivesOf(info))
        if (IsSameFile(drive.path, path))
            return std::string(1, drive.letter);
    return {};
}

bool OpenDriveCheck::IsOpen(const std::string& path) const
{
    if (!LetterOf(path).empty())
        return true;
    if (!m_engine.Loaded())
        return false;
    // Starts at -1, so a call that leaves the offset untouched is never read as blocked.
    int64_t offset = -1;
    int32_t version = 0;
    // Both are needed: a failing probe together with exactly this offset.
    return m_engine.TryFindVolumeOffset(path, offset, version) != 0 && offset == kBlockedOffset;
}

} // namespace vmq
