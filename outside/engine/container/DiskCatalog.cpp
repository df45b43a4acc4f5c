/*
 * Builds the list of disks. Each regular file or block device in the disk catalogue folder is
 * opened read-only, sized and its partition table parsed; unless the settings hide them, the
 * listed block devices under /sys/block follow, with partitions taken from sysfs. readTable turns
 * an MBR or GPT into sector-based entries, which scan converts to byte positions. loopDeviceOf
 * ties an image partition to a loop device's number, so that lettersOf can match drive letter
 * links by device. setMbrType rewrites one MBR entry's type byte in place.
 */
#include "DiskCatalog.h"

#include "ByteOrder.h"
#include "EngineSettings.h"
#include "SystemPaths.h"
#include "contracts/MachineDisks.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

namespace vmqe {

namespace {

// Skips every name starting with a dot, which also drops "." and ".."; sorting keeps the scan
// order, and so the order of disks, stable.
std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives 0 when the file is missing or does not start with a number, so callers see 0 sectors or
// offset 0 rather than an error.
uint64_t readNumber(const std::string& path)
{
    std::ifstream in(path);
    uint64_t v = 0;
    in >> v;
    return v;
}

// Only a full read counts: a short read near the end of a small file fails like an error.
bool readPread(int fd, uint64_t off, uint8_t* buf, size_t n)
{
    return ::pread(fd, buf, n, off_t(off)) == ssize_t(n);
}

// GPT type GUIDs as stored on disk (first three fields little-endian), and the MBR byte they match.
struct GptType {
    uint8_t guid[16];
    uint8_t mbr;
};
const GptType kGptTypes[] = {
    {{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}, 0x07},
    {{0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47, 0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4}, 0x83},
    {{0x6D, 0xFD, 0x57, 0x06, 0xAB, 0xA4, 0xC4, 0x43, 0x84, 0xE5, 0x09, 0x33, 0xC8, 0x4B, 0x4F, 0x4F}, 0x82},
    {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}, 0xEF},
};

// Every GUID not in the table maps to the same fallback byte.
uint8_t mbrTypeOfGuid(const uint8_t* g)
{
    for (const auto& t : kGptTypes)
        if (std::memcmp(t.guid, g, 16) == 0)
            return t.mbr;
    return 0xF7;
}

uint64_t fileSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    // A block device reports no length in st_size, so it comes from the BLKGETSIZE64 ioctl; a
    // failed ioctl gives 0, and with size 0 readTable rejects every entry.
    if (S_ISBLK(st.st_mode)) {
        uint64_t n = 0;
        return ::ioctl(fd, BLKGETSIZE64, &n) == 0 ? n : 0;
    }
    return uint64_t(st.st_size);
}

// A loop device that serves the byte range [start, start + size) of `image`, directly or as
// one of its own partitions; false when none does.
bool loopDeviceOf(const std::string& image, uint64_t start, uint64_t size, dev_t& device)
{
    // The loop's backing_file is compared with the image's resolved path, so links and relative
    // names still match; an image that cannot be resolved has no device.
    char real[PATH_MAX];
    if (!::realpath(image.c_str(), real))
        return false;
    for (const auto& name : listDir("/sys/block")) {
        if (name.rfind("loop", 0) != 0)
            continue;
        const std::string sys = "/sys/block/" + name;
        std::ifstream backing(sys + "/loop/backing_file");
        std::string file;
        if (!std::getline(backing, file) || file != real)
            continue;
        const uint64_t offset = readNumber(sys + "/loop/offset");
        const auto deviceOf = [&](const std::string& dir) {
            std::ifstream devIn(dir + "/dev");
            unsigned maj = 0, min = 0;
            char colon = 0;
            if (!(devIn >> maj >> colon >> min))
                return false;
            device = makedev(maj, min);
            return true;
        };
        // A loop device whose offset equals `start` is taken as serving the range directly.
        if (offset == start && deviceOf(sys))
            return true;
        for (const auto& sub : listDir(sys)) {
            const std::string part = sys + "/" + sub;
            if (::access((part + "/partition").c_str(), F_OK) != 0)
                continue;
            // sysfs gives a partition's start and size in 512-byte sectors of the loop device, so
            // the start is shifted by the loop's offset: offset 0 and start 2048 match a partition
            // at byte 1048576.
            if (offset + readNumber(part + "/start") * 512 == start && readNumber(part + "/size") * 512 == size &&
                deviceOf(part))
                return true;
        }
    }
    return false;
}

} // namespace

std::vector<TableEntry> DiskCatalog::readTable(int fd, uint64_t diskSize)
{
    std::vector<TableEntry> out;
    uint8_t mbr[512];
    // Without the 0x55 0xAA signature at bytes 510 and 511 the disk has no table and yields no
    // entries.
    if (!readPread(fd, 0, mbr, sizeof mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA)
        return out;
    const uint64_t diskSectors = diskSize / 512;
    bool gpt = false;
    // Any primary entry of type 0xEE switches to GPT parsing, and the four MBR entries are then
    // ignored.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = mbr + 446 + 16 * i;
        if (e[4] == 0xEE)
            gpt = true;
    }
    if (!gpt) {
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = mbr + 446 + 16 * i;
            // Each 16-byte entry from byte 446 holds its type at byte 4, its start sector at 8 and
            // its sector count at 12, little-endian.
            TableEntry t{getLe32(e + 8), getLe32(e + 12), e[4]};
            // Empty entries and entries reaching past the end are dropped: on a 1,000,000-sector
            // disk, one starting at 999,000 with 2,000 sectors is skipped.
            if (t.type == 0 || t.sectors == 0 || t.startLba + t.sectors > diskSectors)
                continue;
            out.push_back(t);
        }
        return out;
    }
    uint8_t hdr[512];
    // The GPT header is read from byte 512; 512-byte sectors are assumed throughout.
    if (!readPread(fd, 512, hdr, sizeof hdr) || std::memcmp(hdr, "EFI PART", 8) != 0)
        return out;
    uint64_t entriesLba = getLe64(hdr + 72);
    uint32_t count = getLe32(hdr + 80), entrySize = getLe32(hdr + 84);
    // Bounds the entry array from the header before reading: at most 1024 entries of 128 to 4096
    // bytes, starting inside the disk.
    if (entrySize < 128 || entrySize > 4096 || entrySize % 8 != 0 || count > 1024 || entriesLba >= diskSectors)
        return out;
    std::vector<uint8_t> entry(entrySize);
    // A failed read ends the walk, keeping the entries found so far.
    for (uint32_t i = 0; i < count; ++i) {
        if (!readPread(fd, entriesLba * 512 + uint64_t(i) * entrySize, entry.data(), entrySize))
            break;
        static const uint8_t zero[16] = {};
        // Slots whose first 16 bytes, the type GUID, are zero are skipped as unused.
        if (std::memcmp(entry.data(), zero, 16) == 0)
            continue;
        // First and last sectors are both inclusive, so 2048 to 4095 gives 2048 sectors.
        uint64_t first = getLe64(entry.data() + 32), last = getLe64(entry.data() + 40);
        if (last < first || last >= diskSectors)
            continue;
        out.push_back(TableEntry{first, last - first + 1, mbrTypeOfGuid(entry.data())});
    }
    return out;
}

bool DiskCatalog::setMbrType(int fd, uint64_t start, uint8_t type)
{
    uint8_t mbr[512];
    // A start of 0 or one not on a 512-byte boundary can match no entry, so it fails before
    // reading.
    if (start == 0 || start % 512 || !readPread(fd, 0, mbr, sizeof mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA)
        return false;
    for (int i = 0; i < 4; ++i) {
        uint8_t* e = mbr + 446 + 16 * i;
        // Skips empty and 0xEE entries and those starting elsewhere; only the first match is
        // changed.
        if (e[4] == 0 || e[4] == 0xEE || uint64_t(getLe32(e + 8)) * 512 != start)
            continue;
        // Already of that type: nothing is written and the call succeeds.
        if (e[4] == type)
            return true;
        e[4] = type;
        // The whole sector is written back and flushed with fdatasync before success is reported.
        return ::pwrite(fd, mbr, sizeof mbr, 0) == ssize_t(sizeof mbr) && ::fdatasync(fd) == 0;
    }
    return false;
}

std::vector<Disk> DiskCatalog::scan()
{
    std::vector<Disk> disks;
    const std::string cat = SystemPaths::diskCatalogue();
    for (const auto& name : listDir(cat)) {
        std::string path = cat + "/" + name;
        struct stat st {};
        // stat follows links, so a link in the catalogue to an image or device is listed under the
        // link's own path.
        if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
            continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        Disk d;
        d.file = path;
        d.size = fileSize(fd);
        // An image named "*.removable*" stands for a removable medium.
        d.removable = name.find(".removable") != std::string::npos;
        uint32_t n = 0;
        for (const auto& t : readTable(fd, d.size)) {
            Partition p;
            // Numbers run from 1 in the order readTable returns, so dropped MBR entries leave no
            // gaps.
            p.number = ++n;
            // Table entries are in sectors; these positions are bytes inside the image file.
            p.start = t.startLba * 512;
            p.size = t.sectors * 512;
            p.type = t.type;
            p.file = path;
            // A partition of an image that is loop-mounted has the letters of that mount.
            p.hasDevice = loopDeviceOf(path, p.start, p.size, p.device);
            d.partitions.push_back(p);
        }
        ::close(fd);
        disks.push_back(std::move(d));
    }
    if (!EngineSettings::machineDevicesShown())
        return disks;
    for (const auto& name : listDir("/sys/block")) {
        const std::string sys = "/sys/block/" + name;
        // sysfs reports the size in 512-byte units whatever the device's sector size.
        const uint64_t sectors = readNumber(sys + "/size");
        if (!vmq::contracts::isListedMachineDisk(name, sectors))
            continue;
        Disk d;
        d.file = "/dev/" + name;
        d.size = sectors * 512;
        d.removable = readNumber(sys + "/removable") != 0;
        std::vector<TableEntry> table;
        // When the device cannot be opened, its partitions still come from sysfs, only without
        // type bytes.
        int fd = ::open(d.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            table = readTable(fd, d.size);
            ::close(fd);
        }
        std::vector<std::pair<uint64_t, std::string>> parts;
        // Only subfolders holding a "partition" file are partitions; sorting by that number, not
        // the name, puts sda10 after sda9.
        for (const auto& sub : listDir(sys))
            if (::access((sys + "/" + sub + "/partition").c_str(), F_OK) == 0)
                parts.emplace_back(readNumber(sys + "/" + sub + "/partition"), sub);
        std::sort(parts.begin(), parts.end());
        uint32_t n = 0;
        for (const auto& [num, sub] : parts) {
            Partition p;
            p.number = ++n;
            uint64_t startLba = readNumber(sys + "/" + sub + "/start");
            p.size = readNumber(sys + "/" + sub + "/size") * 512;
            p.file = "/dev/" + sub;
            // Each partition here has its own device node, so its bytes start at 0 of `file`.
            p.start = 0;
            // The type comes from the table entry with the same start sector; with no match it
            // stays 0.
            for (const auto& t : table)
                if (t.startLba == startLba)
                    p.type = t.type;
            std::ifstream devIn(sys + "/" + sub + "/dev");
            unsigned maj = 0, min = 0;
            char colon = 0;
            // Reads the "major:minor" of sysfs' dev file; a partition without it gets no device
            // and therefore no letters.
            if (devIn >> maj >> colon >> min) {
                p.hasDevice = true;
                p.device = makedev(maj, min);
            }
            d.partitions.push_back(p);
        }
        disks.push_back(std::move(d));
    }
    return disks;
}

std::string DiskCatalog::lettersOf(const Partition& p)
{
    std::string letters;
    if (!p.hasDevice)
        return letters;
    const std::string dir = SystemPaths::dosDevices();
    // Each link "a:" to "z:" in the dos devices folder is followed by stat, and its target's
    // device is compared with the partition's; the letter is stored upper case.
    for (char l = 'a'; l <= 'z' && letters.size() < 4; ++l) {
        std::string link = dir + "/" + l + ":";
        struct stat st {};
        if (::stat(link.c_str(), &st) == 0 && st.st_dev == p.device)
            letters.push_back(char(l - 'a' + 'A'));
    }
    return letters;
}

} // namespace vmqe
