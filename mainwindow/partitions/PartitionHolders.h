#pragma once

// The files that hold a partition's bytes, as far as the window can tell: the disk image of the
// engine's disk catalogue (the system root's "disks" folder, numbered in name order before the
// machine's disks) that the device path names. A partition image must never be written over one.

#include <functional>
#include <string>
#include <vector>

namespace vmq {

class PartitionHolders {
public:
    // Whether the engine names partition `partition` of disk `disk` (0: the whole disk).
    using Exists = std::function<bool(int disk, int partition)>;

    // The catalogue image behind "\Device\Harddisk%d\Partition%d" or "\Device\HarddiskVolume%d";
    // none for a machine disk (the engine refuses those targets itself) or another path.
    static std::vector<std::string> Files(const std::string& devicePath, const Exists& exists);
    // The catalogue's disk images in the engine's order.
    static std::vector<std::string> CatalogueDisks();
    // Whether `image` is one of `holders` (by text, or by device and inode: links included).
    [[nodiscard]] static bool ImageHitsHolder(const std::vector<std::string>& holders, const std::string& image);
};

} // namespace vmq
