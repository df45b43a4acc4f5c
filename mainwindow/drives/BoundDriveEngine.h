/*
 * Declares BoundDriveEngine, the DriveEngine whose every operation is a call into the engine
 * library's export table, reached through a Binding that is asked again at each call. The two
 * constructors choose how that table is found: a function that may answer null while no library is
 * loaded, or a fixed engine object.
 */
#pragma once

#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"

#include <functional>

namespace vmq {

// The engine's exports through the bound library's pointers. The window loads its library
// after the areas are built, so the binding is asked for at each call; while there is none
// (or an export is not bound) every call answers kNotLoaded.
class BoundDriveEngine : public DriveEngine {
public:
    using Binding = std::function<TVMQEngine*()>;
    // The binding may return null. Every call then gives kNotLoaded, Loaded() gives false and
    // LibraryFile() an empty string.
    explicit BoundDriveEngine(Binding binding) : m_binding(std::move(binding)) { }
    // The lambda keeps a reference to engine, so that object must outlive this one. Calls still
    // check IsLoaded and each export pointer.
    explicit BoundDriveEngine(TVMQEngine& engine) : m_binding([&engine] { return &engine; }) { }

    bool Loaded() const override;
    // Path of the shared object that contains the engine's exports, or empty when it cannot be
    // found.
    std::string LibraryFile() const override;

    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override;
    // True only when the engine is loaded and the low byte of the export's answer is nonzero.
    bool IsDevicePresent(const std::string& path) override;
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file,
        int32_t& cacheFlag, int32_t& readOnlyFlag, const char* engineKey) override;
    int32_t UnMount(const std::string& letter, int32_t& force) override;

    // The engine's largest volume for a drive letter, in KB; 0 when there is no engine or export.
    int64_t MaxVolumeSizeInKByte(char letter) override;
    int32_t MaxAllowedVolumeSize(int64_t& bytes) override;
    // Both resolve calls fill the volume's size, media and type, and replace its letters with up
    // to four characters.
    int32_t ResolveSymlink(uint32_t disk, uint32_t partition, ResolvedVolume& volume) override;
    int32_t ResolveSymlinkVista(uint32_t volumeNumber, ResolvedVolume& volume) override;
    // Zeroes info before asking the engine.
    int32_t GetMountedDrives(MountedDrivesInfo& info) override;
    int32_t DoesDriveSupportExpandable(const std::string& path) override;

    int32_t PasswordKind(const std::string& file, const char* engineKey, int64_t offset) override;
    int32_t ChangePassword(const std::string& file, const char* adminKey, const char* currentKey, const char* newKey,
        int32_t slot, int64_t offset) override;
    int32_t BackupKey(const std::string& drive, const std::string& backup) override;
    int32_t RestoreKey(const std::string& drive, const std::string& backup, bool acceptDifferent) override;

    // capacity is the most bytes accepted. value stays empty unless the call succeeds within that
    // capacity.
    int32_t GetNamedProperty(const std::string& file, const std::string& name, int64_t offset, std::string& value,
        int32_t capacity) override;
    int32_t SetNamedProperty(const std::string& file, const std::string& name, std::string_view value,
        int64_t offset) override;
    int32_t DeleteNamedProperty(const std::string& file, const std::string& name, int64_t offset) override;

    int32_t GlueFiles(const std::string& front, const std::string& back, const std::string& target,
        EngineProgressCallback progress) override;
    int32_t PartitionToFile(const std::string& device, const std::string& image, EngineProgressCallback progress) override;
    int32_t FileToPartition(const std::string& image, const std::string& device, EngineProgressCallback progress) override;
    int32_t CopyExpandableVolume(const std::string& source, const std::string& target,
        EngineProgressCallback progress) override;

    // sizeInKB and the fields of flags are handed to the engine by address.
    int32_t CreateVolume(const std::string& path, const char* engineKey, char letter, int64_t& sizeInKB,
        EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags) override;
    int32_t CreateRawDevice(const std::string& device, const char* engineKey, char letter,
        EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags) override;
    int32_t CreateHiddenVolume(const std::string& path, const char* outerKey, const char* hiddenKey, char letter,
        int64_t& sizeInKB, EngineProgressCallback progress, int64_t offset, int32_t& fileSystem) override;

    int32_t MeasureSpeed(int64_t& rateA, int64_t& rateB) override;
    int32_t MeasureSpeedEx(int64_t& rateA, int64_t& rateB, int64_t& rateC, int64_t& rateD) override;
    int32_t EnDisableNiSupport(int32_t useAesNi) override;

private:
    // Asked at each call and never cached.
    Binding m_binding;
};

} // namespace vmq
