// Size limits and the disks and partitions the engine sees.

#include "ExportSupport.h"

#include "container/DiskCatalog.h"
#include "container/SystemPaths.h"
#include "container/TargetPath.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/EnginePaths.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

using namespace vmqe;

namespace {

constexpr int64_t kMaxDriveKB = int64_t(64) << 30;  // 64 TiB
constexpr int64_t kFatMaxFileKB = (int64_t(4) << 20) - 1;

// The letters of open drives whose container is this byte range of a catalogue image (a drive
// partition has no device of its own, so the mounted file systems cannot name it).
std::string openDriveLetters(const Partition& p)
{
    std::string letters;
    if (p.hasDevice)
        return letters;
    DriverClient client;
    std::vector<MountedDrive> drives;
    if (client.listDrives(drives) != rc::Ok)
        return letters;
    for (const auto& drive : drives) {
        Target t;
        if (letters.size() < 4 && TargetPath::resolve(drive.container.c_str(), t) == rc::Ok && t.device &&
            t.file == p.file && t.base == p.start)
            letters.push_back(drive.letter);
    }
    return letters;
}

int32_t describe(const Disk& d, const Partition* p, int64_t* size, uint8_t* media, char* letters, uint8_t* type)
{
    media[0] = d.removable ? 1 : 0;
    if (!p) {
        *size = int64_t(d.size);
        return rc::Ok;
    }
    *size = int64_t(p->size);
    std::string l = DiskCatalog::lettersOf(*p);
    if (l.empty())
        l = openDriveLetters(*p);
    if (l.empty())
        l.push_back('0');  // a partition without letter
    std::memcpy(letters, l.data(), std::min<size_t>(l.size(), 4));
    *type = p->type;
    return rc::Ok;
}

} // namespace

VMQE_EXPORT int64_t GetMaxVolumeSizeInKByte(void) { return kMaxDriveKB; }

VMQE_EXPORT int64_t GetMaxVolumeSizeInKByteEx(const char* letter)
{
    // The letter comes without a terminator: read exactly one character.
    if (!letter || !std::isalpha(static_cast<unsigned char>(*letter)))
        return 0;
    // Its callers know no failure: nothing found is 0.
    return vmqc::guardedExport<int64_t>("vmqe: ", __func__, 0, 0, [&]() -> int64_t {
        const char l = char(std::tolower(static_cast<unsigned char>(*letter)));
        std::string link = SystemPaths::dosDevices() + "/" + l + ":";
        struct statfs fs {};
        // C: is the root even where no link was made for it. A drive's owner may not follow the
        // letter's link (it tells nobody whose drive it is): he finds his drive in his own folder.
        const bool found = ::statfs(link.c_str(), &fs) == 0 || (l == 'c' && ::statfs("/", &fs) == 0) ||
                           ::statfs(vmqe::paths::driveMountPoint(l, ::geteuid()).c_str(), &fs) == 0;
        if (!found)
            return 0;
        return fs.f_type == MSDOS_SUPER_MAGIC ? kFatMaxFileKB : kMaxDriveKB;
    });
}

VMQE_EXPORT int32_t GetMaxAllowedVolumeSizeInByte(int64_t* size)
{
    if (!size)
        return rc::BadParameter;
    *size = kMaxDriveKB * 1024;
    return rc::Ok;
}

VMQE_EXPORT int32_t VMQIsDevicePresent(const char* path)
{
    return guarded(__func__, [&]() -> int32_t {
        Target t;
        if (TargetPath::resolve(path, t) != rc::Ok)
            return 0;
        struct stat st {};
        return ::stat(t.file.c_str(), &st) == 0 ? 1 : 0;
    });
}

VMQE_EXPORT int32_t VMQResolveSymlink(uint32_t disk, uint32_t partition, int64_t* size, uint8_t* media, char* letters,
                                      uint8_t* type)
{
    if (!size || !media || !letters || !type)
        return rc::BadParameter;
    return guarded(__func__, [&]() -> int32_t {
        auto disks = DiskCatalog::scan();
        if (disk >= disks.size())
            return rc::NoSuchDevice;
        const Disk& d = disks[disk];
        if (partition == 0)
            return describe(d, nullptr, size, media, letters, type);
        if (partition > d.partitions.size())
            return rc::NoSuchDevice;
        return describe(d, &d.partitions[partition - 1], size, media, letters, type);
    });
}

VMQE_EXPORT int32_t VMQResolveSymlinkVista(uint32_t volume, int64_t* size, uint8_t* media, char* letters,
                                           uint8_t* type)
{
    if (!size || !media || !letters || !type)
        return rc::BadParameter;
    return guarded(__func__, [&]() -> int32_t {
        uint32_t n = 0;
        for (const auto& d : DiskCatalog::scan())
            for (const auto& p : d.partitions)
                if (++n == volume)
                    return describe(d, &p, size, media, letters, type);
        return rc::NoSuchDevice;
    });
}
