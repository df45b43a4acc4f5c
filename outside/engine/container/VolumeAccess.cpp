#include "VolumeAccess.h"

#include "ContainerFile.h"
#include "DiskCatalog.h"
#include "HeaderStore.h"
#include "ResultCodes.h"
#include "SectorCiphers.h"
#include "VolumeKeys.h"

#include <fcntl.h>

#include <cstdio>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

namespace vmqe {

namespace {

constexpr uint64_t kMinDataSize = 64 * 1024;
constexpr uint64_t kMaxDataSize = 64ull << 40;
constexpr size_t kFillChunk = 1 << 20;
constexpr uint8_t kEnginePartitionType = 0xF5;

// Writes encrypted zeros over [start, start + size) of the data area, reporting phase 2.
int fillEncrypted(ContainerFile& f, uint64_t absStart, uint64_t size, SectorCipher& cipher, uint64_t firstSector,
                  const ProgressFn& progress)
{
    std::vector<uint8_t> buf(kFillChunk);
    const uint32_t ss = cipher.sectorSize();
    int lastPercent = -1;
    for (uint64_t done = 0; done < size;) {
        size_t n = size_t(std::min<uint64_t>(kFillChunk, size - done));
        std::fill(buf.begin(), buf.begin() + long(n), 0);
        cipher.encrypt(firstSector + done / ss, buf.data(), n);
        if (!f.write(absStart + done, buf.data(), n))
            return resultOfErrno(errno ? errno : EIO);
        done += n;
        int percent = int(done * 100 / size);
        if (percent != lastPercent) {
            lastPercent = percent;
            if (progress && !progress(percent, 2))
                return rc::Cancelled;
        }
    }
    return rc::Ok;
}

uint32_t deviceSectorSize(const ContainerFile& f)
{
    int ss = 0;
    if (::ioctl(f.fd(), BLKSSZGET, &ss) == 0 && ss == 4096)
        return 4096;
    return 512;
}

} // namespace

namespace {

// `fd` < 0: opens the container itself.
int openVolumeWith(int fd, const std::string& path, uint64_t volumeOffset, std::string_view key, OpenedVolume& out)
{
    try {
        if (int r = VolumeKeys::checkKeyText(key))
            return r;
        VolumeHeader h;
        Target target;
        uint64_t containerSize = 0;
        {
            // The header is read under the locks; the keys are tried after they are released.
            ContainerFile f;
            // A descriptor opened for a caller tells what it is itself: the path is not looked at
            // with other rights than his.
            if (int r = fd < 0 ? TargetPath::resolve(path.c_str(), target) : TargetPath::resolveName(path.c_str(), target))
                return r;
            if (fd >= 0 && !target.device)
                TargetPath::probe(fd, target);
            if (int r = fd < 0 ? f.open(target, ContainerFile::ReadOnly) : f.adopt(fd, target))
                return r;
            if (int r = f.lockShared())
                return r;
            if (int r = HeaderStore::read(f, volumeOffset, h))
                return r;
            target = f.target();
            containerSize = f.size();
        }
        int slot = 0;
        SlotPayload payload;
        if (int r = VolumeKeys::unlock(h, key, slot, payload))
            return r;
        if (containerSize < volumeOffset + h.dataOffset + h.dataSize)
            return rc::BadFormat;  // the container was cut short
        OpenedVolume v;
        v.backingFile = target.file;
        v.keySlot = slot;
        v.formatVersion = h.version;
        v.expandable = h.expandable();
        uint64_t dataStart = target.base + volumeOffset + h.dataOffset;
        if (slot == 2) {
            const uint32_t ss = payload.sectorSize;
            if ((ss != 512 && ss != 4096) || (payload.algorithm != 12 && payload.algorithm != 99) ||
                payload.regionSize == 0 || payload.regionStart % ss || payload.regionSize % ss ||
                payload.regionStart > h.dataSize || payload.regionSize > h.dataSize - payload.regionStart)
                return rc::BadFormat;
            v.hidden = true;
            v.dataOffset = dataStart + payload.regionStart;
            v.dataSize = payload.regionSize;
            v.algorithm = payload.algorithm;
            v.cipher = makeSectorCipher(payload.algorithm, payload.masterKey, ss);
        } else {
            v.readOnly = slot == 3 || slot == 4;
            v.dataOffset = dataStart;
            v.dataSize = h.outerSize;
            v.algorithm = h.algorithm;
            v.cipher = makeSectorCipher(h.algorithm, payload.masterKey, h.sectorSize);
        }
        if (!v.cipher)
            return rc::BadFormat;
        out = std::move(v);
        return rc::Ok;
    } catch (const std::bad_alloc&) {
        return rc::NoMemory;
    } catch (const std::exception& e) {
        // The result code says only that it failed; the cause goes to the log.
        std::fprintf(stderr, "vmqe: %s: %s\n", __func__, e.what());
        return rc::General;
    } catch (...) {
        return rc::General;
    }
}

} // namespace

int openVolume(const std::string& path, uint64_t volumeOffset, std::string_view key, OpenedVolume& out)
{
    return openVolumeWith(-1, path, volumeOffset, key, out);
}

int openVolumeFrom(int fd, const std::string& path, uint64_t volumeOffset, std::string_view key, OpenedVolume& out)
{
    return fd < 0 ? rc::BadParameter : openVolumeWith(fd, path, volumeOffset, key, out);
}

int containerBackingFile(const std::string& path, std::string& file)
{
    // Only the name: the caller opens it with the rights of whoever asked.
    Target target;
    if (int r = TargetPath::resolveName(path.c_str(), target))
        return r;
    file = target.file;
    return rc::Ok;
}

int createVolume(const CreateParams& params, const ProgressFn& progress)
{
    bool made = false;
    std::string madePath;
    auto fail = [&](int r) {
        if (made)
            ::unlink(madePath.c_str());
        return r;
    };
    try {
        if (int r = VolumeKeys::checkKeyText(params.key))
            return r;
        if (params.algorithm != 12 && params.algorithm != 99)
            return rc::OutOfRange;
        Target t;
        if (int r = TargetPath::resolve(params.path.c_str(), t))
            return r;
        ContainerFile f;
        const bool device = params.device || t.device;
        if (device) {
            if (int r = f.open(t, ContainerFile::ReadWrite))
                return r == rc::NotFound ? rc::PartitionMissing : r;
        } else {
            // The container is its owner's alone: its header holds the wrapped keys.
            int fd = ::open(t.file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0600);
            if (fd < 0)
                return resultOfErrno(errno);
            ::close(fd);
            made = true;
            madePath = t.file;
            if (int r = f.open(t, ContainerFile::ReadWrite))
                return fail(r);
        }
        if (int r = f.lockExclusive())
            return fail(r);

        VolumeHeader h;
        // Whole 4 KiB sectors cost the cipher less per byte and match the file system's blocks.
        h.sectorSize = params.sectorSize ? params.sectorSize : device ? deviceSectorSize(f) : 4096;
        if (h.sectorSize != 512 && h.sectorSize != 4096)
            return fail(rc::BadParameter);
        uint64_t size = params.sizeBytes;
        if (device && size == 0)
            size = f.size() > kDataOffset ? f.size() - kDataOffset : 0;
        size -= size % 4096;
        if (size < kMinDataSize || size > kMaxDataSize || (device && size > f.size() - std::min(f.size(), kDataOffset)))
            return fail(rc::BadSize);
        h.version = params.expandable ? 6 : 5;
        h.algorithm = params.algorithm;
        h.flags = (params.expandable ? kFlagExpandable : 0) | (params.quick || params.expandable ? kFlagQuick : 0);
        h.dataOffset = kDataOffset;
        h.dataSize = h.outerSize = size;
        if (RAND_bytes(h.driveId.data(), int(h.driveId.size())) != 1)
            return fail(rc::NoEntropy);
        SlotPayload admin;
        if (int r = VolumeKeys::newMasterKey(admin.masterKey))
            return fail(r);
        if (int r = VolumeKeys::seal(h, 1, params.key, admin, EngineSettings::defaultKdf()))
            return fail(r);
        h.mac = h.computeMac(admin.masterKey);
        if (progress && !progress(0, 1))
            return fail(rc::Cancelled);

        if (!device && ::ftruncate(f.fd(), off_t(kDataOffset + size)) != 0)
            return fail(resultOfErrno(errno));
        if (!(h.flags & kFlagQuick)) {
            auto cipher = makeSectorCipher(h.algorithm, admin.masterKey, h.sectorSize);
            if (int r = fillEncrypted(f, kDataOffset, size, *cipher, 0, progress))
                return fail(r);
        } else if (device) {
            // A quick drive on a device leaves the old bytes, but not an old header's journal.
            static const VolumeHeader::Bytes zero{};
            if (!f.write(kJournalOffset, zero.data(), zero.size()))
                return fail(rc::HeaderWriteFailed);
        }
        if (int r = HeaderStore::write(f, 0, h))
            return fail(r);
        if (!f.sync())
            return fail(rc::OsError);
        // A partition of a catalogue disk carries the engine's own type byte from now on.
        // The drive is whole without it: a partition that keeps its old type still opens.
        if (device && t.base > 0)
            (void)DiskCatalog::setMbrType(f.fd(), t.base, kEnginePartitionType);
        if (progress)
            progress(100, 2);
        return rc::Ok;
    } catch (const std::bad_alloc&) {
        return fail(rc::NoMemory);
    } catch (const std::exception& e) {
        // The result code says only that it failed; the cause goes to the log.
        std::fprintf(stderr, "vmqe: %s: %s\n", __func__, e.what());
        return fail(rc::General);
    } catch (...) {
        return fail(rc::General);
    }
}

int createHiddenVolume(const std::string& path, uint64_t volumeOffset, std::string_view outerKey,
                       std::string_view hiddenKey, uint64_t sizeBytes, const ProgressFn& progress)
{
    try {
        if (int r = VolumeKeys::checkKeyText(outerKey))
            return r;
        if (int r = VolumeKeys::checkKeyText(hiddenKey))
            return r;
        if (outerKey == hiddenKey)
            return rc::BadParameter;
        ContainerFile f;
        if (int r = f.open(path.c_str(), ContainerFile::ReadWrite))
            return r;
        if (int r = f.lockExclusive())
            return r;
        VolumeHeader h;
        if (int r = HeaderStore::read(f, volumeOffset, h))
            return r;
        if (h.version < 5)
            return rc::OldFormat;
        int slot = 0;
        SlotPayload outer;
        if (int r = VolumeKeys::unlock(h, outerKey, slot, outer))
            return r;
        if (slot != 1)
            return rc::WrongPassword;  // only the administrator makes a compartment
        // The hidden key must not open one of the outer drive's slots, or it could never reach its own.
        {
            int other = 0;
            SlotPayload tmp;
            if (VolumeKeys::unlock(h, hiddenKey, other, tmp) == rc::Ok && other != 2)
                return rc::BadParameter;
        }
        uint64_t size = sizeBytes - sizeBytes % 4096;
        if (size < kMinDataSize || size + kMinDataSize > h.dataSize)
            return rc::BadSizeChoice;
        uint64_t start = h.dataSize - size;
        start -= start % 4096;
        size = h.dataSize - start;

        SlotPayload hidden;
        if (int r = VolumeKeys::newMasterKey(hidden.masterKey))
            return r;
        hidden.regionStart = start;
        hidden.regionSize = size;
        hidden.algorithm = h.algorithm;
        hidden.sectorSize = h.sectorSize;
        if (progress && !progress(0, 1))
            return rc::Cancelled;
        auto cipher = makeSectorCipher(h.algorithm, hidden.masterKey, h.sectorSize);
        // The region is written before the header changes: a cancel leaves the outer drive as it was.
        if (int r = fillEncrypted(f, volumeOffset + h.dataOffset + start, size, *cipher, 0, progress))
            return r;
        if (int r = VolumeKeys::seal(h, 2, hiddenKey, hidden, EngineSettings::defaultKdf()))
            return r;
        h.outerSize = start;
        h.mac = h.computeMac(outer.masterKey);
        if (int r = HeaderStore::write(f, volumeOffset, h))
            return r;
        if (progress)
            progress(100, 2);
        return rc::Ok;
    } catch (const std::bad_alloc&) {
        return rc::NoMemory;
    } catch (const std::exception& e) {
        // The result code says only that it failed; the cause goes to the log.
        std::fprintf(stderr, "vmqe: %s: %s\n", __func__, e.what());
        return rc::General;
    } catch (...) {
        return rc::General;
    }
}

} // namespace vmqe
