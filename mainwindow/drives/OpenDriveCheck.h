#pragma once

// Whether a file is open as a drive, decided by the file's identity (device and inode), never by
// the spelling of its path: in a slot of this window, among the engine's open drives (another
// program's, under any of its names), or for writing in another engine, which the engine tells
// by answering VMQTryFindVolumeOffset with the offset -99.

#include <string>

namespace vmq {

class DriveEngine;
class SlotTable;

class OpenDriveCheck {
public:
    OpenDriveCheck(const SlotTable& slots, DriveEngine& engine);

    // The letter the file is open under in this window or in the engine; empty when neither has it.
    [[nodiscard]] std::string LetterOf(const std::string& path) const;
    // Open anywhere: under a letter, or held for writing by another engine.
    [[nodiscard]] bool IsOpen(const std::string& path) const;

private:
    const SlotTable& m_slots;
    DriveEngine& m_engine;
};

} // namespace vmq
