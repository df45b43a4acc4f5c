#pragma once

// Which of the machine's block devices the engine lists as disks: the names under /sys/block
// with a size, in name order, after the images of its disk catalogue, leaving out the devices
// that are no disk of their own. The program counts them the same way to know which device an
// engine device path ("\Device\Harddisk%d\Partition%d") names.

#include <cstdint>
#include <string_view>

namespace vmq::contracts {

inline bool isListedMachineDisk(std::string_view name, uint64_t sizeSectors)
{
    static constexpr std::string_view kNoDisk[] = { "loop", "ram", "zram", "dm-", "sr", "fd", "nbd" };
    if (sizeSectors == 0 || name.empty() || name[0] == '.')
        return false;
    for (std::string_view prefix : kNoDisk)
        if (name.substr(0, prefix.size()) == prefix)
            return false;
    return true;
}

} // namespace vmq::contracts
