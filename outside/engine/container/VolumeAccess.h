#pragma once

// What the driver side of the engine needs from the container format: open a drive's
// header with a key and get a sector cipher for its data area, and make a new container.
// The container code implements these; the daemon and the creating exports call them.
// Added since the first version (nothing changed): OpenedVolume::backingFile, the notes on
// locking and threads below, containerBackingFile, openVolumeFrom and SectorCipher::encryptTo.
// FORMAT.md describes the container format.
//
// Locking: while a drive is open for writing its holder keeps the writer's range of the
// container's ContainerLock; the engine's header writers and its search for a drive respect it.
// Header reads and changes take the header's range briefly. All functions here and every SectorCipher are safe to use from several threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vmqe {

// Encrypts and decrypts whole sectors of a data area in place. Sector numbers count from the
// start of the data area (or of the hidden region), so a drive's bytes do not depend on where
// its container sits in a file.
class SectorCipher {
public:
    virtual ~SectorCipher() = default;
    virtual uint32_t sectorSize() const = 0;
    // `bytes` is a multiple of sectorSize(); `firstSector` is the number of the first sector.
    virtual void encrypt(uint64_t firstSector, uint8_t* data, size_t bytes) = 0;
    virtual void decrypt(uint64_t firstSector, uint8_t* data, size_t bytes) = 0;
    // Encrypts `plain` into `out` (which must not overlap it), leaving `plain` as it was.
    virtual void encryptTo(uint64_t firstSector, const uint8_t* plain, uint8_t* out, size_t bytes) = 0;
};

struct OpenedVolume {
    std::string backingFile;  // the file or device to read and write (a disk-catalogue partition: its disk image)
    uint64_t dataOffset = 0;  // absolute byte position of the usable data in the file or device
    uint64_t dataSize = 0;    // bytes a file system may use (an outer drive leaves a hidden region out)
    int keySlot = 0;          // 1..5 for the outer drive's slots, 2 also for the hidden drive
    bool hidden = false;      // opened the hidden drive inside the outer one
    bool readOnly = false;    // slots 3 and 4 are read-only guests
    bool expandable = false;  // a growing drive (format version 6): the file is sparse
    uint32_t formatVersion = 0;
    uint32_t algorithm = 12;  // 12 AES-256-XTS, 99 Blowfish
    std::unique_ptr<SectorCipher> cipher;
};

// Opens the drive whose header starts at `volumeOffset` in `path` with `key` (the key text as
// it crossed the export boundary). Returns 0, or an engine result code (3 = wrong password).
[[nodiscard]] int openVolume(const std::string& path, uint64_t volumeOffset, std::string_view key, OpenedVolume& out);

// Where the bytes of `path` are: the file or device to open (a disk-catalogue partition: its image).
[[nodiscard]] int containerBackingFile(const std::string& path, std::string& file);

// As openVolume, but reads through `fd`, the caller's open descriptor of the backing file of
// `path`, so that the caller's own rights decide what may be read. The shared lock taken for the
// header stays with the caller's open file until the caller changes or drops it.
[[nodiscard]] int openVolumeFrom(int fd, const std::string& path, uint64_t volumeOffset, std::string_view key, OpenedVolume& out);

// Progress of a long container operation: percent 0..100 and the phase of the progress
// callback; returns false to cancel.
using ProgressFn = std::function<bool(int percent, int phase)>;

struct CreateParams {
    std::string path;           // new container file, or a block device when `device` is set
    bool device = false;        // write onto an existing device instead of creating a file
    uint64_t sizeBytes = 0;     // size of the usable data area
    uint32_t algorithm = 12;    // 12 AES-256-XTS, 99 Blowfish
    std::string key;            // administrator key text (slot 1)
    bool quick = false;         // leave the data area unwritten (sparse)
    bool expandable = false;    // growing drive (format version 6)
    uint32_t sectorSize = 0;    // 512 or 4,096; 0: 4,096 for a file, the device's own for a device
};

// Writes header and data area, reporting phases 1 (start) and 2 (progress). On failure or
// cancel a container file it made is removed. Returns 0 or an engine result code.
[[nodiscard]] int createVolume(const CreateParams& params, const ProgressFn& progress);

// Makes a hidden drive of `sizeBytes` inside the data area of the drive at `volumeOffset`,
// opened by `hiddenKey`; `outerKey` must open the outer drive. Returns 0 or a result code.
[[nodiscard]] int createHiddenVolume(const std::string& path, uint64_t volumeOffset, std::string_view outerKey,
                       std::string_view hiddenKey, uint64_t sizeBytes, const ProgressFn& progress);

} // namespace vmqe
