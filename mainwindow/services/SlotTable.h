#pragma once

#include "core/MountedDrives.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QToolButton;

namespace vmq {

// One of the main window's eight drive slots.
struct TSlotInfo {
    static constexpr const char* FreePath = "Öffnen / Erstellen";

    std::string Letter = "0"; // upper-case drive letter; "0" = free
    std::string Path = FreePath; // the drive file or device as opened or as the engine reports it
    bool InCloudFolder = false;
    QToolButton* SlotButton = nullptr;
    QLabel* InfoLabel = nullptr;
    std::string VolumeLabel;
    bool ReadOnly = false;
    bool RedirectionActive = false;
    bool AccessControlActive = false;
    std::string RedirectionSource;
    std::string RedirectionTarget;

    bool IsFree() const { return Letter == "0"; }
    // Back to the free state; the button and label references stay.
    void MakeFree();
};

// Slot button images of the drive states.
enum SlotImage { siFree = 0, siOpen = 2, siOpenReadOnly = 3, siCloud = 16, siCloudReadOnly = 17 };
int SlotImageFor(bool inCloudFolder, bool readOnly);

// The eight slots and the lookups on them; no window needed.
class SlotTable {
public:
    static constexpr int Count = 8;

    TSlotInfo& operator[](int index) { return m_slots[index]; }
    const TSlotInfo& operator[](int index) const { return m_slots[index]; }

    int FirstFreeSlot() const;
    int SlotIndexOfPath(const std::string& path) const; // exact and case-sensitive, or the same file by its identity
    int SlotIndexOfLetter(const std::string& letter) const; // compared in upper case
    int OpenCount() const;
    bool AnyReadOnly() const;

    // The engine's open drives that the slots take over at start: the first eight by letter.
    static std::vector<MountedDrive> DrivesToTakeOver(const MountedDrivesInfo& info);
    // The occupied slots whose letter the engine no longer lists as open.
    std::vector<int> SlotsWithoutDrive(uint32_t engineLetterMask) const;
    // A volume label for a drive without one: the file name without extension, at most 20 characters.
    static std::string LabelFromPath(const std::string& path);

private:
    std::array<TSlotInfo, Count> m_slots;
};

} // namespace vmq
