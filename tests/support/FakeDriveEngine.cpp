#include "support/FakeDriveEngine.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vmqtest {

namespace {

constexpr int32_t kNoDrive = 4;
constexpr int32_t kNoSuchDevice = 4400;

std::string n(int64_t value) { return std::to_string(value); }

// The self-test measures on a thread of its own.
std::mutex callsMutex;

} // namespace

std::vector<std::string> FakeDriveEngine::CallsOf(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(callsMutex);
    std::vector<std::string> found;
    for (const std::string& call : calls)
        if (call.rfind(method + "(", 0) == 0)
            found.push_back(call);
    return found;
}

int32_t FakeDriveEngine::answer(const std::string& method, const std::vector<std::string>& arguments)
{
    std::string line = method + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        line += (i ? "," : "") + arguments[i];
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.push_back(line + ")");
    }
    if (!loaded)
        return kNotLoaded;
    auto found = results.find(method);
    return found != results.end() ? found->second : 0;
}

int32_t FakeDriveEngine::longRun(const std::string& method, const std::vector<std::string>& arguments,
    vmq::EngineProgressCallback progress)
{
    if (duringProgress && loaded)
        duringProgress(progress);
    return answer(method, arguments);
}

int32_t FakeDriveEngine::TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version)
{
    const int32_t result = answer("TryFindVolumeOffset", { path });
    if (result != 0)
        return result;
    auto found = volumes.find(path);
    if (found == volumes.end())
        return kNoDrive;
    offset = found->second.offset;
    version = found->second.version;
    return found->second.result;
}

bool FakeDriveEngine::IsDevicePresent(const std::string& path)
{
    return answer("IsDevicePresent", { path }) == 0
        && (everyDevicePresent || std::count(devices.begin(), devices.end(), path) > 0);
}

int32_t FakeDriveEngine::Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file,
    int32_t& cacheFlag, int32_t& readOnlyFlag, const char*)
{
    return answer("Mount", { fixed ? "fixed" : "loose", n(offset), letter, file, n(cacheFlag), n(readOnlyFlag), "<key>" });
}

int32_t FakeDriveEngine::UnMount(const std::string& letter, int32_t& force)
{
    return answer("UnMount", { letter, n(force) });
}

int64_t FakeDriveEngine::MaxVolumeSizeInKByte(char letter)
{
    return answer("MaxVolumeSizeInKByte", { std::string(1, letter) }) == 0 ? maxVolumeSizeInKByte : 0;
}

int32_t FakeDriveEngine::MaxAllowedVolumeSize(int64_t& bytes)
{
    const int32_t result = answer("MaxAllowedVolumeSize", {});
    if (result == 0)
        bytes = maxAllowedVolumeSize;
    return result;
}

int32_t FakeDriveEngine::ResolveSymlink(uint32_t disk, uint32_t partition, vmq::ResolvedVolume& volume)
{
    const int32_t result = answer("ResolveSymlink", { n(disk), n(partition) });
    if (result != 0)
        return result;
    auto found = disks.find({ disk, partition });
    if (found == disks.end())
        return kNoSuchDevice;
    volume = found->second;
    return 0;
}

int32_t FakeDriveEngine::ResolveSymlinkVista(uint32_t volumeNumber, vmq::ResolvedVolume& volume)
{
    const int32_t result = answer("ResolveSymlinkVista", { n(volumeNumber) });
    if (result != 0)
        return result;
    auto found = numberedVolumes.find(volumeNumber);
    if (found == numberedVolumes.end())
        return kNoSuchDevice;
    volume = found->second;
    return 0;
}

int32_t FakeDriveEngine::GetMountedDrives(vmq::MountedDrivesInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    const int32_t result = answer("GetMountedDrives", {});
    for (const auto& [letter, path] : mounted) {
        info.LetterMask |= 1u << (letter - 'A');
        std::memcpy(info.Paths[letter - 'A'], path.data(), std::min<size_t>(path.size(), 259) * 2);
    }
    return result;
}

int32_t FakeDriveEngine::DoesDriveSupportExpandable(const std::string& path)
{
    return answer("DoesDriveSupportExpandable", { path });
}

int32_t FakeDriveEngine::PasswordKind(const std::string& file, const char*, int64_t offset)
{
    return answer("PasswordKind", { file, "<key>", n(offset) });
}

int32_t FakeDriveEngine::ChangePassword(const std::string& file, const char*, const char*, const char*, int32_t slot,
    int64_t offset)
{
    return answer("ChangePassword", { file, "<key>", "<key>", "<key>", n(slot), n(offset) });
}

int32_t FakeDriveEngine::BackupKey(const std::string& drive, const std::string& backup)
{
    return answer("BackupKey", { drive, backup });
}

int32_t FakeDriveEngine::RestoreKey(const std::string& drive, const std::string& backup, bool acceptDifferent)
{
    return answer("RestoreKey", { drive, backup, acceptDifferent ? "1" : "0" });
}

int32_t FakeDriveEngine::GetNamedProperty(const std::string& file, const std::string& name, int64_t offset,
    std::string& value, int32_t capacity)
{
    value.clear();
    const int32_t result = answer("GetNamedProperty", { file, name, n(offset) });
    if (result != 0)
        return result;
    auto found = properties.find({ file, name });
    if (found == properties.end() || found->second.size() > static_cast<size_t>(capacity))
        return 1;
    value = found->second;
    return 0;
}

int32_t FakeDriveEngine::SetNamedProperty(const std::string& file, const std::string& name, std::string_view value,
    int64_t offset)
{
    const int32_t result = answer("SetNamedProperty", { file, name, std::string(value), n(offset) });
    if (result == 0)
        properties[{ file, name }] = std::string(value);
    return result;
}

int32_t FakeDriveEngine::DeleteNamedProperty(const std::string& file, const std::string& name, int64_t offset)
{
    const int32_t result = answer("DeleteNamedProperty", { file, name, n(offset) });
    if (result == 0)
        properties.erase({ file, name });
    return result;
}

int32_t FakeDriveEngine::GlueFiles(const std::string& front, const std::string& back, const std::string& target,
    vmq::EngineProgressCallback progress)
{
    return longRun("GlueFiles", { front, back, target }, progress);
}

int32_t FakeDriveEngine::PartitionToFile(const std::string& device, const std::string& image,
    vmq::EngineProgressCallback progress)
{
    return longRun("PartitionToFile", { device, image }, progress);
}

int32_t FakeDriveEngine::FileToPartition(const std::string& image, const std::string& device,
    vmq::EngineProgressCallback progress)
{
    return longRun("FileToPartition", { image, device }, progress);
}

int32_t FakeDriveEngine::CopyExpandableVolume(const std::string& source, const std::string& target,
    vmq::EngineProgressCallback progress)
{
    return longRun("CopyExpandableVolume", { source, target }, progress);
}

int32_t FakeDriveEngine::CreateVolume(const std::string& path, const char*, char letter, int64_t& sizeInKB,
    vmq::EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags)
{
    return longRun("CreateVolume",
        { path, "<key>", std::string(1, letter), n(sizeInKB), n(algorithm), n(flags.fileSystem), n(flags.quick),
            n(flags.expandable) },
        progress);
}

int32_t FakeDriveEngine::CreateRawDevice(const std::string& device, const char*, char letter,
    vmq::EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags)
{
    return longRun("CreateRawDevice",
        { device, "<key>", std::string(1, letter), n(algorithm), n(flags.fileSystem), n(flags.quick) }, progress);
}

int32_t FakeDriveEngine::CreateHiddenVolume(const std::string& path, const char*, const char*, char letter,
    int64_t& sizeInKB, vmq::EngineProgressCallback progress, int64_t offset, int32_t& fileSystem)
{
    return longRun("CreateHiddenVolume",
        { path, "<key>", "<key>", std::string(1, letter), n(sizeInKB), n(offset), n(fileSystem) }, progress);
}

int32_t FakeDriveEngine::MeasureSpeed(int64_t& rateA, int64_t& rateB)
{
    const int32_t result = answer("MeasureSpeed", {});
    rateA = speeds[0];
    rateB = speeds[1];
    return result;
}

int32_t FakeDriveEngine::MeasureSpeedEx(int64_t& rateA, int64_t& rateB, int64_t& rateC, int64_t& rateD)
{
    const int32_t result = answer("MeasureSpeedEx", {});
    rateA = speeds[0];
    rateB = speeds[1];
    rateC = speeds[2];
    rateD = speeds[3];
    return result;
}

int32_t FakeDriveEngine::EnDisableNiSupport(int32_t useAesNi)
{
    return answer("EnDisableNiSupport", { n(useAesNi) });
}

} // namespace vmqtest
