#pragma once

// The block devices that hold the running system: what "/", "/usr", "/boot" and "/var" are
// mounted from, the active swap, everything below them through device mapper, md or LVM, and the
// whole disks of those partitions. Read from the kernel's views once, when made; the engine's
// disks are counted as the engine counts them, so that its device paths name these devices.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vmq {

class RunningSystemDevices {
public:
    // `procFolder` and `sysFolder` are where the kernel's views are read ("/proc", "/sys").
    RunningSystemDevices(const std::string& procFolder, const std::string& sysFolder);

    // Whether partition `partition` (0: the whole disk) of the engine's disk `disk` is one of them.
    bool Holds(int disk, int partition) const;

private:
    void indexBlockDevices();
    void listEngineDisks();
    void addMounts();
    void addSwap();
    void addBelow();
    // The kernel's name of a device named by a path or by the file system it holds; empty when unknown.
    std::string nameOfPath(const std::string& path) const;
    std::string nameOfNumber(unsigned major, unsigned minor) const;
    // A whole disk and its partitions in partition order.
    std::vector<std::string> diskWithPartitions(const std::string& disk) const;

    std::string m_proc, m_sys;
    std::map<std::string, std::string> m_nameOfNumber; // "major:minor" -> name
    std::map<std::string, std::string> m_diskOfPartition;
    // Per engine disk: the disk's name, then its partitions'; an empty name for a disk image.
    std::vector<std::vector<std::string>> m_engineDisks;
    std::set<std::string> m_system;
};

} // namespace vmq
