/*
 * Implements the eight-slot table and its lookups over a fixed array of TSlotInfo, in which a slot
 * counts as free exactly when its Letter is "0". It also provides window-free helpers: the button
 * image for a drive state, the engine drives the slots may take over, and a fallback label built
 * from a file path.
 */
#include "mainwindow/services/SlotTable.h"

#include "mainwindow/common/SameFile.h"

#include <QString>

#include <cctype>

namespace vmq {

void TSlotInfo::MakeFree()
{
    // The button and label pointers are left alone, so a freed slot stays wired to its widgets.
    Letter = "0";
    Path = FreePath;
    InCloudFolder = false;
    VolumeLabel.clear();
    ReadOnly = false;
    RedirectionActive = false;
    AccessControlActive = false;
    RedirectionSource.clear();
    RedirectionTarget.clear();
}

int SlotImageFor(bool inCloudFolder, bool readOnly)
{
    // The cloud state takes precedence over the plain open state; for example, cloud plus
    // read-only gives siCloudReadOnly (17).
    if (inCloudFolder)
        return readOnly ? siCloudReadOnly : siCloud;
    return readOnly ? siOpenReadOnly : siOpen;
}

int SlotTable::FirstFreeSlot() const
{
    for (int i = 0; i < Count; ++i) {
        if (m_slots[i].IsFree())
            return i;
    }
    return -1;
}

int SlotTable::SlotIndexOfPath(const std::string& path) const
{
    // One file under another name (a link, another spelling) is the same drive.
    for (int i = 0; i < Count; ++i) {
        // Free slots are compared too, against their placeholder path; the first match wins.
        if (IsSameFile(m_slots[i].Path, path))
            return i;
    }
    return -1;
}

int SlotTable::SlotIndexOfLetter(const std::string& letter) const
{
    // Only the argument is upper-cased, because stored letters are upper-case already; "d" finds
    // "D", and longer strings match only when equal.
    std::string upper = letter;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < Count; ++i) {
        if (m_slots[i].Letter == upper)
            return i;
    }
    return -1;
}

int SlotTable::OpenCount() const
{
    int open = 0;
    for (const auto& slot : m_slots)
        open += slot.IsFree() ? 0 : 1;
    return open;
}

bool SlotTable::AnyReadOnly() const
{
    for (const auto& slot : m_slots) {
        if (slot.ReadOnly)
            return true;
    }
    return false;
}

std::vector<int> SlotTable::SlotsWithoutDrive(uint32_t engineLetterMask) const
{
    std::vector<int> gone;
    for (int i = 0; i < Count; ++i) {
        const std::string& letter = m_slots[i].Letter;
        // Free slots and slots whose letter is not a single A..Z are skipped, so the shift below
        // stays within 0..25.
        if (m_slots[i].IsFree() || letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
            continue;
        // Bit 0 is A; a slot on "F" is reported gone when bit 5 of the engine mask is clear.
        if ((engineLetterMask & (1u << (letter[0] - 'A'))) == 0)
            gone.push_back(i);
    }
    return gone;
}

std::vector<MountedDrive> SlotTable::DrivesToTakeOver(const MountedDrivesInfo& info)
{
    std::vector<MountedDrive> drives = MountedDrivesOf(info);
    // Only the first eight drives, in the order MountedDrivesOf lists them, get a slot; the rest
    // are dropped.
    if (drives.size() > static_cast<size_t>(Count))
        drives.resize(Count);
    return drives;
}

std::string SlotTable::LabelFromPath(const std::string& path)
{
    // Both slash kinds count as separators; without one, the whole path is taken as the name.
    const size_t cut = path.find_last_of("/\\");
    // At most the first 20 characters of the file name, then without its extension.
    QString name = QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1)).left(20);
    // The cut to 20 characters comes first. "Sehr.langer.Dateiname.quor" becomes
    // "Sehr.langer.Dateinam", and its last dot then gives "Sehr.langer".
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name.toStdString();
}

} // namespace vmq
