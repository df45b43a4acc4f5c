// Whole-file operations: finding a drive in a file, gluing, partition images, expandable copies.

#include "ExportSupport.h"

#include "container/HeaderStore.h"
#include "container/ImageTarget.h"
#include "container/VolumeLocator.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using namespace vmqe;

namespace {

// True only for a non-null path that stat can read and that names a regular file; st is filled
// whenever stat succeeds, even if the answer is false.
bool regularFile(const char* p, struct stat& st) { return p && ::stat(p, &st) == 0 && S_ISREG(st.st_mode); }

// The partition side of an image transfer, and the image file's path.
int partitionAndImage(const char* device, const char* image, Target& t)
{
    // Any nonzero result from resolving the device is passed back unchanged, before the image path
    // is looked at.
    if (int r = TargetPath::resolve(device, t))
        return r;
    // A device path that resolves without a device is refused as not a partition.
    if (!t.device)
        return rc::NotAPartition;
    // The image path is only checked for being absolute, not for existence; each caller opens or
    // creates it itself.
    return isAbsolutePath(image) ? rc::Ok : rc::BadPath;
}

// After a device was written behind the kernel's back: its cached blocks go, and a whole disk
// has its partition table read again. Failures change nothing of what was written.
void dropCachedBlocks(int fd)
{
    struct stat st {};
    // Only block devices are touched; for a regular file or a failed fstat nothing happens.
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode))
        return;
    ::ioctl(fd, BLKFLSBUF, 0);
    // The sysfs node is named by major and minor number, so a device 8:0 gives /sys/dev/block/8:0.
    const std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    // In sysfs only a partition has a "partition" entry, so only a whole disk gets its table
    // reread with BLKRRPART.
    if (::access((sys + "/partition").c_str(), F_OK) != 0)
        ::ioctl(fd, BLKRRPART, 0);
}

} // namespace

VMQE_EXPORT int32_t VMQTryFindVolumeOffset(const char* path, int64_t* volumeOffset, int32_t* version)
{
    // Both outputs are checked before anything is opened; the path itself is left for open to
    // judge.
    if (!volumeOffset || !version)
        return rc::BadParameter;
    return guarded(__func__, [&]() -> int32_t {
        ContainerFile f;
        if (int r = f.open(path, ContainerFile::ReadOnly))
            return r;
        // This runs before any header is read, so a held file yields InUse with the offset set to
        // -99 and the version left untouched.
        if (f.lockShared() || f.openForWritingElsewhere()) {
            *volumeOffset = -99;  // another process holds the file: most likely an open drive
            return rc::InUse;
        }
        uint64_t offset = 0;
        VolumeHeader h;
        // On failure its code is returned and neither output is written.
        if (int r = VolumeLocator::find(f, offset, h))
            return r;
        *volumeOffset = int64_t(offset);
        *version = int32_t(h.version);
        return rc::Ok;
    });
}

VMQE_EXPORT int32_t VMQGlueFiles(const char* front, const char* back, const char* target,
                                 EngineProgressCallback callback, int32_t u1, int32_t u2, int32_t u3, int32_t u4,
                                 int32_t u5, int32_t u6)
{
    return guarded(__func__, [&]() -> int32_t {
        struct stat fst {}, bst {}, tst {};
        // Both parts must be absolute paths of existing regular files; their stat results are kept
        // for the identity check and for the glued file's mode.
        if (!isAbsolutePath(front) || !regularFile(front, fst))
            return rc::GlueFrontMissing;
        if (!isAbsolutePath(back) || !regularFile(back, bst))
            return rc::GlueBackMissing;
        if (!isAbsolutePath(target))
            return rc::GlueFailed;
        // Comparing device and inode also catches a part reached by another path or a hard link; a
        // target that does not exist yet passes.
        if (::stat(target, &tst) == 0 && ((tst.st_dev == fst.st_dev && tst.st_ino == fst.st_ino) ||
                                          (tst.st_dev == bst.st_dev && tst.st_ino == bst.st_ino)))
            return rc::GlueFailed;  // the target may not be one of its own parts
        ContainerFile fr, bk;
        if (fr.open(front, ContainerFile::ReadOnly))
            return rc::GlueFrontMissing;
        if (bk.open(back, ContainerFile::ReadOnly))
            return rc::GlueBackMissing;
        // Only the back part is locked; the front part is copied as it stands.
        if (bk.lockShared())
            return rc::InUse;
        VolumeHeader h;
        uint64_t located = 0;
        // Only a plain, fixed-size drive goes behind a carrier.
        if (HeaderStore::read(bk, 0, h) || VolumeLocator::find(bk, located, h) || located != 0 || h.expandable() ||
            h.version < 5)
            return rc::GlueFailed;
        auto progress = progressOf(callback, u1, u2, u3, u4, u5, u6);
        // A first progress call lets the caller cancel before any output is created.
        if (progress && !progress(0, 1))
            return rc::Cancelled;
        const uint64_t fsize = fr.size(), bsize = bk.size();
        TempTarget out(target, fst.st_mode & 0777);
        if (out.error())
            return rc::GlueFailed;
        // Both copies report against one total, fsize + bsize: a 10 MiB front and a 90 MiB back
        // run from 0 to 10 MiB and then from 10 to 100 MiB. Any failure other than cancelling
        // becomes GlueFailed.
        if (int r = copyRange(fr, 0, out.file(), 0, fsize, progress, 0, fsize + bsize))
            return r == rc::Cancelled ? r : rc::GlueFailed;
        if (int r = copyRange(bk, 0, out.file(), fsize, bsize, progress, fsize, fsize + bsize))
            return r == rc::Cancelled ? r : rc::GlueFailed;
        // The trailer goes right after both parts, at fsize + bsize, and records both sizes;
        // VMQRestoreKey reads it from the end of the file to find the back part.
        uint8_t trailer[kTrailerSize];
        GlueTrailer::make(fsize, bsize, trailer);
        if (!out.file().write(fsize + bsize, trailer, kTrailerSize) || out.commit())
            return rc::GlueFailed;
        return rc::Ok;
    });
}

VMQE_EXPORT int32_t VMQPartitionToFile(const char* device, const char* image, EngineProgressCallback callback,
                                       int32_t u1, int32_t u2, int32_t u3, int32_t u4, int32_t u5, int32_t u6)
{
    return guarded(__func__, [&]() -> int32_t {
        Target t;
        if (int r = partitionAndImage(device, image, t))
            return r;
        // Renamed over its own disk, its device or a file system on it, the image would destroy its source.
        if (imageTargetHitsSource(t, image))
            return rc::BadParameter;
        ContainerFile in;
        // NotFound when opening the device becomes PartitionMissing; other codes pass through.
        if (int r = in.open(t, ContainerFile::ReadOnly))
            return r == rc::NotFound ? rc::PartitionMissing : r;
        auto progress = progressOf(callback, u1, u2, u3, u4, u5, u6);
        if (progress && !progress(0, 1))
            return rc::Cancelled;
        // The image is created with mode 0600, whatever the device's own permissions are.
        TempTarget out(image, 0600);
        if (out.error())
            return out.error();
        const uint64_t size = in.size();
        if (int r = copyRange(in, 0, out.file(), 0, size, progress, 0, size))
            return r;
        return out.commit();
    });
}

VMQE_EXPORT int32_t VMQFileToPartition(const char* image, const char* device, EngineProgressCallback callback,
                                       int32_t u1, int32_t u2, int32_t u3, int32_t u4, int32_t u5, int32_t u6)
{
    return guarded(__func__, [&]() -> int32_t {
        Target t;
        if (int r = partitionAndImage(device, image, t))
            return r;
        ContainerFile in, out;
        if (int r = in.open(image, ContainerFile::ReadOnly))
            return r;
        if (int r = out.open(t, ContainerFile::ReadWrite))
            return r == rc::NotFound ? rc::PartitionMissing : r;
        const uint64_t size = in.size();
        // A larger image is refused before any lock is taken; a smaller one is written from the
        // start, and the rest of the partition is left as it was.
        if (size > out.size())
            return rc::BadSize;
        // The lock is taken after the size check, so a partition that is both too small and in use
        // reports BadSize.
        if (out.lockExclusive())
            return rc::InUse;
        auto progress = progressOf(callback, u1, u2, u3, u4, u5, u6);
        if (progress && !progress(0, 1))
            return rc::Cancelled;
        if (int r = copyRange(in, 0, out, 0, size, progress, 0, size))
            return r;
        // Data is synced before the cached blocks are dropped, so what is dropped is already on
        // the device.
        if (!out.sync())
            return rc::OsError;
        // Failures here are ignored; the result stays Ok.
        dropCachedBlocks(out.fd());
        return rc::Ok;
    });
}

VMQE_EXPORT int32_t VMQCopyExpandableQuorVolume(const char* source, const char* target,
                                                EngineProgressCallback callback, int32_t u1, int32_t u2,
                                                int32_t u3, int32_t u4, int32_t u5, int32_t u6)
{
    return guarded(__func__, [&]() -> int32_t {
        Target t;
        if (int r = TargetPath::resolve(source, t))
            return r;
        // Only a file can be copied this way; a device source is refused.
        if (t.device)
            return rc::FileNeeded;
        if (!isAbsolutePath(target))
            return rc::BadPath;
        struct stat sst {}, tst {};
        // This is the same identity check as for gluing; if either stat fails the copy goes on,
        // and the open below reports a missing source.
        if (::stat(source, &sst) == 0 && ::stat(target, &tst) == 0 && sst.st_dev == tst.st_dev &&
            sst.st_ino == tst.st_ino)
            return rc::BadParameter;
        ContainerFile in;
        if (int r = in.open(t, ContainerFile::ReadOnly))
            return r;
        if (in.lockShared())
            return rc::InUse;
        VolumeHeader h;
        if (int r = HeaderStore::read(in, 0, h))
            return r;
        // Only expandable headers of version 6 or later are copied.
        if (h.version < 6 || !h.expandable())
            return rc::NeedsVersion6;
        auto progress = progressOf(callback, u1, u2, u3, u4, u5, u6);
        if (progress && !progress(0, 1))
            return rc::Cancelled;
        TempTarget out(target, sst.st_mode & 0777);
        if (out.error())
            return out.error();
        const uint64_t size = in.size();
        // The target is first given the full length, so regions never written stay holes and the
        // copy is as long as the source.
        if (::ftruncate(out.file().fd(), off_t(size)) != 0)
            return resultOfErrno(errno);
        // Copy only the written extents, so the copy stays sparse and keeps growing.
        const uint64_t total = std::max<uint64_t>(uint64_t(sst.st_blocks) * 512, 1);
        uint64_t done = 0;
        off_t pos = 0;
        while (uint64_t(pos) < size) {
            // The next data run at or after pos; a failure such as ENXIO past the last data ends
            // the loop.
            off_t data = ::lseek(in.fd(), pos, SEEK_DATA);
            if (data < 0)
                break;  // no data after pos
            // The end of this data run; if SEEK_HOLE fails, the run is taken to last to the end of
            // the file.
            off_t hole = ::lseek(in.fd(), data, SEEK_HOLE);
            if (hole < 0)
                hole = off_t(size);
            uint64_t len = uint64_t(hole - data);
            // Passing max(total, done + len) keeps progress from passing its total when the runs
            // add up to more than the allocated blocks.
            if (int r = copyRange(in, uint64_t(data), out.file(), uint64_t(data), len, progress, done,
                                  std::max(total, done + len)))
                return r;
            done += len;
            pos = hole;
        }
        // A last progress call after all runs gives the caller a final chance to cancel before
        // commit.
        if (progress && !progress(100, 2))
            return rc::Cancelled;
        return out.commit();
    });
}
