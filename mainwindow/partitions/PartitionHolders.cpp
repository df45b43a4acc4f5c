/*
 * Maps a partition's device path to the disk image in the engine's catalogue that holds its bytes,
 * and tells whether an image path is that same file.
 */
#include "mainwindow/partitions/PartitionHolders.h"

#include "mainwindow/common/FolderNames.h"
#include "mainwindow/common/SameFile.h"
#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vmq {

std::vector<std::string> PartitionHolders::CatalogueDisks()
{
    const std::string folder = SystemRoot::disksFolder();
    std::vector<std::string> disks;
    for (const std::string& name : SortedFolderNames(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // Only regular files and block devices that open for reading are counted, so the index of
        // each entry in the list matches the engine's disk number.
        if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
            continue;
        // The engine counts only the images it can open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::close(fd);
        disks.push_back(path);
    }
    return disks;
}

std::vector<std::string> PartitionHolders::Files(const std::string& devicePath, const Exists& exists)
{
    int disk = -1, partition = 0, volume = 0;
    char tail = 0;
    // A trailing character makes sscanf return 3, so a path with anything after the partition
    // number is rejected. The partition number itself isn't used, because the whole disk image
    // holds every partition.
    if (std::sscanf(devicePath.c_str(), "\\Device\\Harddisk%d\\Partition%d%c", &disk, &partition, &tail) != 2) {
        // A partial match, such as "\Device\Harddisk0\X", leaves disk at 0, so disk is reset
        // before the volume path is tried.
        disk = -1;
        // Volumes count the partitions of all disks from 1, in disk order.
        if (std::sscanf(devicePath.c_str(), "\\Device\\HarddiskVolume%d%c", &volume, &tail) != 1 || volume < 1)
            return {};
        int counted = 0;
        // For example, if disk 0 has partitions 1 and 2 and disk 1 has partition 1, then
        // HarddiskVolume3 reaches counted 3 at disk 1. The outer loop's disk < 0 test then stops
        // the search.
        for (int d = 0; disk < 0 && exists(d, 0); ++d)
            for (int p = 1; exists(d, p); ++p)
                if (++counted == volume) {
                    disk = d;
                    break;
                }
    }
    const std::vector<std::string> disks = CatalogueDisks();
    if (disk < 0 || disk >= static_cast<int>(disks.size()))
        return {};
    return { disks[static_cast<size_t>(disk)] };
}

bool PartitionHolders::ImageHitsHolder(const std::vector<std::string>& holders, const std::string& image)
{
    for (const std::string& holder : holders)
        if (IsSameFile(holder, image))
            return true;
    return false;
}

} // namespace vmq
