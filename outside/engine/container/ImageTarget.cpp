/*
 * Decides whether writing a partition image to a path would overwrite the partition being saved.
 * It compares stat's device and inode numbers against the source's file, its block devices and,
 * through sysfs, the whole disk a partition lies on.
 */
#include "ImageTarget.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <vector>

namespace vmqe {

namespace {

// The whole disk a partition's block device belongs to, from sysfs; false for a whole disk.
bool wholeDiskOf(dev_t partition, dev_t& disk)
{
    // For partition 8:1 this is /sys/dev/block/8:1. Only partitions have a `partition` entry, and
    // the parent directory's `dev` holds the disk's number, such as "8:0".
    const std::string sys = "/sys/dev/block/" + std::to_string(major(partition)) + ":" + std::to_string(minor(partition));
    struct stat st {};
    if (::stat((sys + "/partition").c_str(), &st) != 0)
        return false;
    std::ifstream in(sys + "/../dev");
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (!(in >> maj >> colon >> min))
        return false;
    disk = makedev(maj, min);
    return true;
}

std::string folderOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

bool contains(const std::vector<dev_t>& list, dev_t d)
{
    for (dev_t x : list)
        if (x == d)
            return true;
    return false;
}

} // namespace

bool imageTargetHitsSource(const Target& source, const std::string& image)
{
    struct stat held {};
    const bool holderKnown = ::stat(source.file.c_str(), &held) == 0;
    // The devices whose file systems lie on the source, and the block devices that are it.
    std::vector<dev_t> devices;
    if (source.hasDevice)
        devices.push_back(source.blockDevice);
    if (holderKnown && S_ISBLK(held.st_mode))
        devices.push_back(held.st_rdev);
    // nodes adds each partition's whole disk, since an image written over the disk would destroy
    // the partition too. File-system matches use devices only.
    std::vector<dev_t> nodes = devices;
    for (dev_t d : devices) {
        dev_t disk = 0;
        if (wholeDiskOf(d, disk))
            nodes.push_back(disk);
    }

    struct stat target {};
    if (::stat(image.c_str(), &target) == 0) {
        if (holderKnown && target.st_dev == held.st_dev && target.st_ino == held.st_ino)
            return true;
        if (S_ISBLK(target.st_mode) && contains(nodes, target.st_rdev))
            return true;
        if (contains(devices, target.st_dev))
            return true;
    }
    // An image that does not exist yet is judged by its folder: if the folder lies on a file
    // system served by the source, the new file would land there.
    struct stat folder {};
    return ::stat(folderOf(image).c_str(), &folder) == 0 && contains(devices, folder.st_dev);
}

} // namespace vmqe
