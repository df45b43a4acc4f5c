/*
 * A recording test double of vmq::DriveEngine. Each override logs its call, returns the code the
 * test set, and fills its out-parameters from the public tables. A test fills those fields before
 * the code under test runs, then reads calls or CallsOf to check what was asked and in what order.
 * Overrides that take an EngineProgressCallback go through longRun, which also hands the callback
 * to duringProgress. Those without one go through answer.
 */
#pragma once

#include "mainwindow/drives/DriveEngine.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vmqtest {

// The engine as an area test wants it: every call is recorded as one line ("RestoreKey(/d/a.vmq,
// /b/a.vmb,0)"; keys as "<key>"), and answered as the test set it. A call's result is
// results[its name] (0 when not set); what it writes comes from the tables below.
class FakeDriveEngine : public vmq::DriveEngine {
public:
    // Returned as is by Loaded(), so a test can make the engine look absent by setting it false.
    bool loaded = true;
    // Returned as is by LibraryFile(); empty unless a test sets it.
    std::string libraryFile;
    std::map<std::string, int32_t> results; // by method name
    // Every recorded line from every method, in call order; CallsOf gives one method's share.
    std::vector<std::string> calls;

    // What TryFindVolumeOffset reports for one path: its return code, plus the offset and version
    // it writes back through its reference parameters.
    struct Volume {
        int32_t result = 0;
        int64_t offset = 0;
        // Default version written for a listed path that does not set its own.
        int32_t version = 5;
    };
    std::map<std::string, Volume> volumes; // TryFindVolumeOffset by path; others: code 4, no drive
    std::vector<std::string> devices; // IsDevicePresent
    bool everyDevicePresent = false;
    // Looked up by the exact pair of file and property name, so the same name on two files can
    // hold different values.
    std::map<std::pair<std::string, std::string>, std::string> properties; // (file, name) -> value
    // Keyed by drive letter; the paths are UTF-16 like the engine's mounted-drive info.
    std::map<char, std::u16string> mounted; // GetMountedDrives: letter -> path
    // Keyed by (disk, partition) as passed to ResolveSymlink.
    std::map<std::pair<uint32_t, uint32_t>, vmq::ResolvedVolume> disks; // ResolveSymlink; others: 4400
    std::map<uint32_t, vmq::ResolvedVolume> numberedVolumes; // ResolveSymlinkVista; others: 4400
    // 2147483648 KB is 2 TiB, the same size that the next field holds in bytes (2199023255552 =
    // 2^41).
    int64_t maxVolumeSizeInKByte = 2147483648LL;
    int64_t maxAllowedVolumeSize = 2199023255552LL;
    // Four entries, as many as the rate outputs of MeasureSpeedEx.
    std::vector<int64_t> speeds = { 1, 1, 0, 0 };
    // Called with the progress callback of a long operation, before it answers.
    std::function<void(vmq::EngineProgressCallback)> duringProgress;

    // The calls of one method, in order.
    std::vector<std::string> CallsOf(const std::string& method) const;

    bool Loaded() const override { return loaded; }
    std::string LibraryFile() const override { return libraryFile; }

    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override;
    bool IsDevicePresent(const std::string& path) override;
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file, int32_t& cacheFlag,
        int32_t& readOnlyFlag, const char* engineKey) override;
    int32_t UnMount(const std::string& letter, int32_t& force) override;

    // Returns a size itself, not a result code, so results cannot steer it.
    int64_t MaxVolumeSizeInKByte(char letter) override;
    // Returns a code and writes the size through bytes.
    int32_t MaxAllowedVolumeSize(int64_t& bytes) override;
    int32_t ResolveSymlink(uint32_t disk, uint32_t partition, vmq::ResolvedVolume& volume) override;
    int32_t ResolveSymlinkVista(uint32_t volumeNumber, vmq::ResolvedVolume& volume) override;
    int32_t GetMountedDrives(vmq::MountedDrivesInfo& info) override;
    int32_t DoesDriveSupportExpandable(const std::string& path) override;

    int32_t PasswordKind(const std::string& file, const char* engineKey, int64_t offset) override;
    int32_t ChangePassword(const std::string& file, const char* adminKey, const char* currentKey, const char* newKey,
        int32_t slot, int64_t offset) override;
    int32_t BackupKey(const std::string& drive, const std::string& backup) override;
    int32_t RestoreKey(const std::string& drive, const std::string& backup, bool acceptDifferent) override;

    // capacity is part of the engine's signature; the value comes from properties.
    int32_t GetNamedProperty(const std::string& file, const std::string& name, int64_t offset, std::string& value,
        int32_t capacity) override;
    int32_t SetNamedProperty(const std::string& file, const std::string& name, std::string_view value,
        int64_t offset) override;
    int32_t DeleteNamedProperty(const std::string& file, const std::string& name, int64_t offset) override;

    int32_t GlueFiles(const std::string& front, const std::string& back, const std::string& target,
        vmq::EngineProgressCallback progress) override;
    int32_t PartitionToFile(const std::string& device, const std::string& image,
        vmq::EngineProgressCallback progress) override;
    int32_t FileToPartition(const std::string& image, const std::string& device,
        vmq::EngineProgressCallback progress) override;
    int32_t CopyExpandableVolume(const std::string& source, const std::string& target,
        vmq::EngineProgressCallback progress) override;

    int32_t CreateVolume(const std::string& path, const char* engineKey, char letter, int64_t& sizeInKB,
        vmq::EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags) override;
    int32_t CreateRawDevice(const std::string& device, const char* engineKey, char letter,
        vmq::EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags) override;
    int32_t CreateHiddenVolume(const std::string& path, const char* outerKey, const char* hiddenKey, char letter,
        int64_t& sizeInKB, vmq::EngineProgressCallback progress, int64_t offset, int32_t& fileSystem) override;

    int32_t MeasureSpeed(int64_t& rateA, int64_t& rateB) override;
    int32_t MeasureSpeedEx(int64_t& rateA, int64_t& rateB, int64_t& rateC, int64_t& rateD) override;
    int32_t EnDisableNiSupport(int32_t useAesNi) override;

private:
    // Shared by the overrides without progress: the method name keys results, and the name with
    // its arguments makes the recorded line.
    int32_t answer(const std::string& method, const std::vector<std::string>& arguments);
    // The form of answer for the overrides that carry an EngineProgressCallback, so that
    // duringProgress can drive that callback.
    int32_t longRun(const std::string& method, const std::vector<std::string>& arguments,
        vmq::EngineProgressCallback progress);
};

} // namespace vmqtest
