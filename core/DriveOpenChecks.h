#pragma once

// The checks of opening a drive that every road makes, each with its result and the road's own
// text for a refusal: the drive file is there, is not compressed, and a slot is free for it. The
// window's open, the remote control's and the launcher's compose them with their texts and their
// own way of telling; what needs an engine binding (the probe, the letter, the mount) stays with
// each road.

#include <functional>
#include <string>

namespace vmq {

// One step's result: the open goes on, or it stops for the reason in `text` (empty: without a word).
struct OpenStep {
    bool ok = true;
    std::string text;
    static OpenStep Go() { return {}; }
    static OpenStep Stop(std::string why) { return { false, std::move(why) }; }
};

// What a road says when one of the shared checks refuses.
struct OpenRefusalTexts {
    std::string gone;       // the drive file is not there
    std::string compressed; // its file system compresses it
    std::string noFreeSlot; // every slot holds a drive
};

class DriveOpenChecks {
public:
    // The road's test that a drive file is there: some roads also take a device.
    using Presence = std::function<bool(const std::string& path)>;
    DriveOpenChecks(OpenRefusalTexts texts, Presence present);

    OpenStep FilePresent(const std::string& file) const;
    // The file, or its folder when the file does not exist (IsNtfsCompressed).
    OpenStep NotCompressed(const std::string& file) const;
    OpenStep SlotFree(int firstFreeSlot) const; // -1: none

private:
    OpenRefusalTexts m_texts;
    Presence m_present;
};

bool IsRegularFile(const std::string& path);
// A regular file, or a path that can be opened for reading at its start (a device, a partition).
bool IsFileOrReadablePath(const std::string& path);

} // namespace vmq
