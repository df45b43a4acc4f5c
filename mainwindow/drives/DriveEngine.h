#pragma once

#include "core/VMQEngine.h"
#include "mainwindow/drives/OpenCloseEngine.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vmq {

// What the engine reports of one disk, partition or volume (VMQResolveSymlink and its Vista form).
struct ResolvedVolume {
    int64_t size = 0;
    std::array<uint8_t, 4> media {}; // media[0]: removable
    std::string letters; // up to 4 letters without ":"; empty or "0...": none
    uint8_t type = 0; // the partition-type byte; left as set when the engine reports none
};

// The engine exports the window's areas call, with the types they use: paths as texts, out
// values as references, every result the engine's code (0 = success). Each area is handed one
// by reference; the program's is the bound library, tests hand a recording fake. Keys arrive
// as the text the engine receives (made at the key boundary). Progress goes to a callback with
// the six caller values 0.
class DriveEngine : public OpenCloseEngine {
public:
    // The answer of every call while no engine library is bound.
    static constexpr int32_t kNotLoaded = -1;

    // False while no engine library is bound.
    virtual bool Loaded() const = 0;
    // The file of the bound library (for the self-test's signature check); empty when unknown.
    virtual std::string LibraryFile() const = 0;

    // ---- sizes and devices ----
    // GetMaxVolumeSizeInKByteEx over the letter; 0 when unknown.
    virtual int64_t MaxVolumeSizeInKByte(char letter) = 0;
    // GetMaxAllowedVolumeSizeInByte.
    virtual int32_t MaxAllowedVolumeSize(int64_t& bytes) = 0;
    virtual int32_t ResolveSymlink(uint32_t disk, uint32_t partition, ResolvedVolume& volume) = 0;
    virtual int32_t ResolveSymlinkVista(uint32_t volumeNumber, ResolvedVolume& volume) = 0;
    // GetMountedDrives into a zero-filled list.
    virtual int32_t GetMountedDrives(MountedDrivesInfo& info) = 0;
    // VMQDoesDriveSupportExpandable: 0 = the path's drive takes growing drives.
    virtual int32_t DoesDriveSupportExpandable(const std::string& path) = 0;

    // ---- keys ----
    // GetPasswordKindWithOffset (1024: the administrator's key).
    virtual int32_t PasswordKind(const std::string& file, const char* engineKey, int64_t offset) = 0;
    // ChangeVMQVolumePasswordWithOffset.
    virtual int32_t ChangePassword(const std::string& file, const char* adminKey, const char* currentKey,
        const char* newKey, int32_t slot, int64_t offset) = 0;
    virtual int32_t BackupKey(const std::string& drive, const std::string& backup) = 0;
    virtual int32_t RestoreKey(const std::string& drive, const std::string& backup, bool acceptDifferent) = 0;

    // ---- named properties ----
    // At most capacity bytes; value holds what the engine wrote on 0, nothing otherwise.
    virtual int32_t GetNamedProperty(const std::string& file, const std::string& name, int64_t offset,
        std::string& value, int32_t capacity) = 0;
    virtual int32_t SetNamedProperty(const std::string& file, const std::string& name, std::string_view value,
        int64_t offset) = 0;
    virtual int32_t DeleteNamedProperty(const std::string& file, const std::string& name, int64_t offset) = 0;

    // ---- whole files ----
    virtual int32_t GlueFiles(const std::string& front, const std::string& back, const std::string& target,
        EngineProgressCallback progress) = 0;
    virtual int32_t PartitionToFile(const std::string& device, const std::string& image, EngineProgressCallback progress) = 0;
    virtual int32_t FileToPartition(const std::string& image, const std::string& device, EngineProgressCallback progress) = 0;
    // VMQCopyExpandableQuorVolume.
    virtual int32_t CopyExpandableVolume(const std::string& source, const std::string& target,
        EngineProgressCallback progress) = 0;

    // ---- creating drives ----
    // The file system, quick and growing flags of CreateNewVolumeEx; the engine may change the size.
    struct VolumeFlags {
        int32_t fileSystem = 0;
        int32_t quick = 0;
        int32_t expandable = 0;
    };
    virtual int32_t CreateVolume(const std::string& path, const char* engineKey, char letter, int64_t& sizeInKB,
        EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags) = 0;
    // CreateNewRawDeviceEx (expandable is not asked).
    virtual int32_t CreateRawDevice(const std::string& device, const char* engineKey, char letter,
        EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags) = 0;
    // CreateHiddenVolumeWithOffsetEx inside the drive at offset.
    virtual int32_t CreateHiddenVolume(const std::string& path, const char* outerKey, const char* hiddenKey, char letter,
        int64_t& sizeInKB, EngineProgressCallback progress, int64_t offset, int32_t& fileSystem) = 0;

    // ---- speed and AES instructions ----
    virtual int32_t MeasureSpeed(int64_t& rateA, int64_t& rateB) = 0;
    virtual int32_t MeasureSpeedEx(int64_t& rateA, int64_t& rateB, int64_t& rateC, int64_t& rateD) = 0;
    // VMQEnDisableNiSupport: -1 switches on, 0 off.
    virtual int32_t EnDisableNiSupport(int32_t useAesNi) = 0;
};

} // namespace vmq
