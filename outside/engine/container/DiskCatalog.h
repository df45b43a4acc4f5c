#pragma once

// The disks the engine sees: the image files of the disk catalogue, then the machine's block
// devices, each with the partitions of its MBR or GPT table.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vmqe {

struct Partition {
    uint32_t number = 0;     // 1..n in table order
    uint64_t start = 0;      // byte position inside `file`
    uint64_t size = 0;
    uint8_t type = 0;        // MBR type byte (GPT entries are mapped to the nearest one)
    std::string file;        // what holds the bytes: the disk image, or the partition's device node
    bool hasDevice = false;  // a real partition with a device number (for its drive letters)
    dev_t device = 0;
};

struct Disk {
    std::string file;
    uint64_t size = 0;
    bool removable = false;
    std::vector<Partition> partitions;
};

// A table entry as read from a disk's first sectors.
struct TableEntry {
    uint64_t startLba = 0;
    uint64_t sectors = 0;
    uint8_t type = 0;
};

class DiskCatalog {
public:
    static std::vector<Disk> scan();
    // Reads an MBR (primary entries) or a GPT from `fd`; every count and size is bounded.
    static std::vector<TableEntry> readTable(int fd, uint64_t diskSize);
    // Sets the MBR type byte of the entry that starts at byte `start` of the disk in `diskFile`
    // (a catalogue image or a whole disk); false when there is no such MBR entry.
    [[nodiscard]] static bool setMbrType(int fd, uint64_t start, uint8_t type);
    // The letters (upper case) whose mount point lies on the partition, at most four.
    static std::string lettersOf(const Partition& p);
};

} // namespace vmqe
