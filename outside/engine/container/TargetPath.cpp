/*
 * Turns a path handed to the engine into a Target. A "\Device\Harddisk…" name is matched without
 * regard to case and looked up in DiskCatalog::scan(); any other path must be absolute and is
 * taken as a file. resolve() then stats a plain path, and if it is a block device opens it
 * read-only so probe() can fill in the device number and length, while resolveName() never opens a
 * plain path.
 */
#include "TargetPath.h"

#include "DiskCatalog.h"
#include "ResultCodes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace vmqe {

namespace {

// On a match, moves `pos` past the prefix; on a mismatch, leaves `pos` unchanged.
bool startsWithNoCase(const std::string& s, const char* prefix, size_t& pos)
{
    size_t n = std::strlen(prefix);
    if (s.size() < pos + n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    pos += n;
    return true;
}

bool number(const std::string& s, size_t& pos, uint32_t& out)
{
    size_t start = pos;
    uint64_t v = 0;
    // Reads at most nine digits, so the value stays below 2^32; a tenth digit is left unread and
    // then fails the following prefix or end check, e.g. "\Device\Harddisk1234567890\Partition1"
    // is rejected.
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 9)
        v = v * 10 + uint64_t(s[pos++] - '0');
    out = uint32_t(v);
    return pos > start;
}

} // namespace

bool TargetPath::parseDevicePath(const std::string& s, bool& volume, uint32_t& disk, uint32_t& partition)
{
    size_t pos = 0;
    if (!startsWithNoCase(s, "\\Device\\Harddisk", pos))
        return false;
    if (startsWithNoCase(s, "Volume", pos)) {
        volume = true;
        partition = 0;
        return number(s, pos, disk) && pos == s.size();
    }
    volume = false;
    return number(s, pos, disk) && startsWithNoCase(s, "\\Partition", pos) && number(s, pos, partition) &&
           pos == s.size();
}

int TargetPath::resolveName(const char* path, Target& out)
{
    out = Target{};
    if (!path || !*path)
        return rc::BadPath;
    std::string p(path);
    if (p.size() >= PATH_MAX)
        return rc::BadPath;
    bool volume = false;
    uint32_t disk = 0, part = 0;
    if (parseDevicePath(p, volume, disk, part)) {
        auto disks = DiskCatalog::scan();
        if (volume) {
            // Volumes count every partition of every disk from 1.
            uint32_t n = 0;
            // A volume number of 0 never matches, because n is already 1 after the first
            // increment.
            for (const auto& d : disks)
                for (const auto& pt : d.partitions)
                    if (++n == disk) {
                        out = Target{pt.file, pt.start, pt.size, true, pt.hasDevice, pt.device};
                        return rc::Ok;
                    }
            return rc::PartitionMissing;
        }
        // Disks count from 0, e.g. "\Device\Harddisk0\Partition2" names the second partition of
        // the first scanned disk, and Partition0 names the whole disk.
        if (disk >= disks.size())
            return rc::PartitionMissing;
        const Disk& d = disks[disk];
        if (part == 0) {
            out = Target{d.file, 0, d.size, true, false, 0};
            return rc::Ok;
        }
        if (part > d.partitions.size())
            return rc::PartitionMissing;
        const Partition& pt = d.partitions[part - 1];
        out = Target{pt.file, pt.start, pt.size, true, pt.hasDevice, pt.device};
        return rc::Ok;
    }
    if (p.front() != '/')
        return rc::BadPath;
    out.file = p;
    return rc::Ok;
}

void TargetPath::probe(int fd, Target& out)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode))
        return;
    out.device = true;
    out.hasDevice = true;
    out.blockDevice = st.st_rdev;
    uint64_t n = 0;
    if (::ioctl(fd, BLKGETSIZE64, &n) == 0)
        out.length = n;
}

int TargetPath::resolve(const char* path, Target& out)
{
    if (int r = resolveName(path, out))
        return r;
    struct stat st {};
    // Catalogue targets are already devices, and a path that cannot be stat'ed or is not a block
    // device stays a plain file target with result 0.
    if (out.device || ::stat(out.file.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return rc::Ok;
    int fd = ::open(out.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Still a device, of unknown length.
        out.device = true;
        out.hasDevice = true;
        out.blockDevice = st.st_rdev;
        return rc::Ok;
    }
    probe(fd, out);
    ::close(fd);
    return rc::Ok;
}

} // namespace vmqe
