#pragma once

#include <cstdint>
#include <string>

namespace vmq {

// Kinds of drive, numbered as the system's drive-type codes 0 to 6.
enum TDriveType { dtUnknown = 0, dtNoDrive = 1, dtFloppy = 2, dtFixed = 3, dtNetwork = 4, dtCDROM = 5, dtRAM = 6 };

// The kind of drive behind a letter: no link in the letter table is dtNoDrive; otherwise the
// file system mounted at (or holding) the letter's mount point decides.
TDriveType DriveTypeOfLetter(char letter);
// The same for a folder: network file systems, optical media, memory file systems, removable
// block devices, and fixed for everything else.
TDriveType DriveTypeOfFolder(const std::string& folder);

// Writes the label of the volume mounted at the letter (the file system's own label, as
// `SetVolumeLabel` of the letter's root); false with the reason when the volume refuses it.
bool SetVolumeLabel(char letter, const std::string& label, std::string* error);

// Describes the volume behind one drive letter: label, file system, serial, kind and sizes.
class TDiskInfo {
public:
    TDiskInfo() { SelectDisk('C'); }

    char Disk() const { return m_disk; }
    // Upper-cases the letter; a character outside A..Z changes nothing. A letter without a
    // mounted volume leaves label, file system, serial and sizes empty or zero.
    void SelectDisk(char letter);

    const std::string& SerialNumberStr() const { return m_serialText; }
    int64_t SerialNumber() const { return m_serial; }
    const std::string& VolumeLabel() const { return m_label; }
    const std::string& FileSystem() const { return m_fileSystem; }
    TDriveType DriveType() const { return m_driveType; }
    int64_t DiskSize() const { return m_size; }
    int64_t DiskFree() const { return m_free; }

    // The serial number a volume's UUID stands for: FAT's "ABCD-1234" as it is, the low 32 bits
    // of NTFS's 64-bit serial, the first 32 bits of a 128-bit UUID; 0 when there is none.
    static uint32_t SerialFromUuid(const std::string& uuid);
    // "ABCD1234" -> "ABCD-1234".
    static std::string SerialText(uint32_t serial);

private:
    char m_disk = 'C';
    std::string m_serialText;
    int64_t m_serial = 0;
    std::string m_label;
    std::string m_fileSystem;
    TDriveType m_driveType = dtUnknown;
    int64_t m_size = 0;
    int64_t m_free = 0;
};

} // namespace vmq
