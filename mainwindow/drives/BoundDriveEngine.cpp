/*
 * Implements DriveEngine by forwarding each call to an export pointer of the engine library,
 * fetched anew from the binding on every call. The shared helper callExport answers
 * DriveEngine::kNotLoaded when there is no engine, when it is not loaded, or when that export is
 * unbound. Each method is therefore a thin adapter: it turns strings into C strings, letters into
 * one-character texts and references into addresses, and fills the export's remaining parameters
 * with zeros. Methods with out-buffers prepare zeroed buffers and copy results back only as far as
 * their length rules allow.
 */
#include "mainwindow/drives/BoundDriveEngine.h"

#include <openssl/crypto.h>

#include <QFileInfo>
#include <QString>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace vmq {

namespace {

// One export through its pointer; no binding, or an export not bound, answers kNotLoaded.
template <class Pointer, class... Args>
int32_t callExport(const BoundDriveEngine::Binding& binding, Pointer TVMQEngine::*field, Args... args)
{
    // The binding is resolved per call, so an engine loaded after construction is picked up. The
    // field is a pointer-to-member naming which export to call.
    TVMQEngine* engine = binding();
    if (!engine || !engine->IsLoaded() || !(engine->*field))
        return DriveEngine::kNotLoaded;
    // The export's return code is passed through unchanged.
    return (engine->*field)(args...);
}

void takeResolved(const char* letters, ResolvedVolume& volume)
{
    // Copies at most 4 characters, stopping at the first zero. The callers' 5-byte zeroed buffer
    // guarantees a terminator. When the export was not called the buffer stays empty, so
    // volume.letters is cleared.
    volume.letters.assign(letters, strnlen(letters, 4));
}

} // namespace

bool BoundDriveEngine::Loaded() const
{
    const TVMQEngine* engine = m_binding();
    return engine && engine->IsLoaded();
}

std::string BoundDriveEngine::LibraryFile() const
{
    const TVMQEngine* engine = m_binding();
    Dl_info info {};
    // Finds the shared object holding the GetDriverVersion export by asking dladdr about its
    // address. No engine, an unbound export or a failed lookup each give an empty string. IsLoaded
    // is not consulted here.
    const void* address = engine ? reinterpret_cast<const void*>(engine->GetDriverVersion) : nullptr;
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return std::string();
    // The reported name is decoded with the local 8-bit encoding and made absolute against the
    // current directory.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath().toStdString();
}

int32_t BoundDriveEngine::TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version)
{
    return callExport(m_binding, &TVMQEngine::VMQTryFindVolumeOffset, path.c_str(), &offset, &version);
}

bool BoundDriveEngine::IsDevicePresent(const std::string& path)
{
    // Only the low byte counts; without an engine no device is there.
    return Loaded() && (callExport(m_binding, &TVMQEngine::VMQIsDevicePresent, path.c_str()) & 0xFF) != 0;
}

int32_t BoundDriveEngine::Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file,
    int32_t& cacheFlag, int32_t& readOnlyFlag, const char* engineKey)
{
    // Both mount exports are chosen through one conditional, so the same argument list goes to
    // either. cacheFlag and readOnlyFlag are passed by address.
    return callExport(m_binding, fixed ? &TVMQEngine::KalvoMountWithOffsetFixed : &TVMQEngine::KalvoMountWithOffset,
        offset, letter.c_str(), file.c_str(), &cacheFlag, &readOnlyFlag, engineKey);
}

int32_t BoundDriveEngine::UnMount(const std::string& letter, int32_t& force)
{
    return callExport(m_binding, &TVMQEngine::UnMount, letter.c_str(), &force);
}

int64_t BoundDriveEngine::MaxVolumeSizeInKByte(char letter)
{
    TVMQEngine* engine = m_binding();
    // The result here is a size, so a missing engine or export gives 0 rather than kNotLoaded.
    if (!engine || !engine->IsLoaded() || !engine->GetMaxVolumeSizeInKByteEx)
        return 0;
    // The export takes the letter as a one-character text: 'E' becomes "E".
    const char text[2] = { letter, 0 };
    return engine->GetMaxVolumeSizeInKByteEx(text);
}

int32_t BoundDriveEngine::MaxAllowedVolumeSize(int64_t& bytes)
{
    return callExport(m_binding, &TVMQEngine::GetMaxAllowedVolumeSizeInByte, &bytes);
}

int32_t BoundDriveEngine::ResolveSymlink(uint32_t disk, uint32_t partition, ResolvedVolume& volume)
{
    // Zeroed so that an unwritten answer leaves no letters. Size, media and type go straight into
    // volume and keep their old values when the export is not called.
    char letters[5] = {};
    const int32_t result = callExport(m_binding, &TVMQEngine::VMQResolveSymlink, disk, partition, &volume.size,
        volume.media.data(), letters, &volume.type);
    takeResolved(letters, volume);
    return result;
}

int32_t BoundDriveEngine::ResolveSymlinkVista(uint32_t volumeNumber, ResolvedVolume& volume)
{
    char letters[5] = {};
    const int32_t result = callExport(m_binding, &TVMQEngine::VMQResolveSymlinkVista, volumeNumber, &volume.size,
        volume.media.data(), letters, &volume.type);
    takeResolved(letters, volume);
    return result;
}

int32_t BoundDriveEngine::GetMountedDrives(MountedDrivesInfo& info)
{
    // The structure is zeroed first, so a kNotLoaded answer leaves zeros rather than stale data.
    std::memset(&info, 0, sizeof(info));
    return callExport(m_binding, &TVMQEngine::GetMountedDrives, &info);
}

int32_t BoundDriveEngine::DoesDriveSupportExpandable(const std::string& path)
{
    return callExport(m_binding, &TVMQEngine::VMQDoesDriveSupportExpandable, path.c_str());
}

int32_t BoundDriveEngine::PasswordKind(const std::string& file, const char* engineKey, int64_t offset)
{
    return callExport(m_binding, &TVMQEngine::GetPasswordKindWithOffset, file.c_str(), engineKey, offset);
}

int32_t BoundDriveEngine::ChangePassword(const std::string& file, const char* adminKey, const char* currentKey,
    const char* newKey, int32_t slot, int64_t offset)
{
    return callExport(m_binding, &TVMQEngine::ChangeVMQVolumePasswordWithOffset, file.c_str(), adminKey, currentKey,
        newKey, slot, offset);
}

int32_t BoundDriveEngine::BackupKey(const std::string& drive, const std::string& backup)
{
    return callExport(m_binding, &TVMQEngine::VMQBackupKey, drive.c_str(), backup.c_str());
}

int32_t BoundDriveEngine::RestoreKey(const std::string& drive, const std::string& backup, bool acceptDifferent)
{
    return callExport(m_binding, &TVMQEngine::VMQRestoreKey, drive.c_str(), backup.c_str(), acceptDifferent ? 1 : 0);
}

int32_t BoundDriveEngine::GetNamedProperty(const std::string& file, const std::string& name, int64_t offset,
    std::string& value, int32_t capacity)
{
    // Cleared first, so any failure returns an empty value.
    value.clear();
    // One byte more than offered, zero: a value the engine writes as a text stays terminated.
    std::vector<char> buffer(static_cast<size_t>(std::max(capacity, 0)) + 1, 0);
    // size goes in as the capacity and comes back as the length the engine reports. A negative
    // capacity still gets a one-byte buffer but is passed on as it is.
    int32_t size = capacity;
    const int32_t result = callExport(m_binding, &TVMQEngine::VMQGetNamedPropertyWithOffset, file.c_str(),
        name.c_str(), static_cast<void*>(buffer.data()), &size, offset);
    // The value is taken only on success and when the reported length fits the capacity. For
    // example, capacity 64 with size 70 leaves value empty, while result is still returned.
    if (result == 0 && size >= 0 && size <= capacity)
        value.assign(buffer.data(), static_cast<size_t>(size));
    // OPENSSL_cleanse wipes the buffer in a way that is not skipped as an unused write, so its
    // bytes do not remain in memory after the vector frees it.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return result;
}

int32_t BoundDriveEngine::SetNamedProperty(const std::string& file, const std::string& name, std::string_view value,
    int64_t offset)
{
    // The engine takes the length by address. It is the byte count of value, which need not end in
    // a zero.
    int32_t length = static_cast<int32_t>(value.size());
    return callExport(m_binding, &TVMQEngine::VMQSetNamedPropertyWithOffset, file.c_str(), name.c_str(),
        static_cast<const void*>(value.data()), &length, offset);
}

int32_t BoundDriveEngine::DeleteNamedProperty(const std::string& file, const std::string& name, int64_t offset)
{
    return callExport(m_binding, &TVMQEngine::VMQDeleteNamedPropertyWithOffset, file.c_str(), name.c_str(), offset);
}

int32_t BoundDriveEngine::GlueFiles(const std::string& front, const std::string& back, const std::string& target,
    EngineProgressCallback progress)
{
    // Only the three file names and the progress callback carry meaning here; the six further
    // parameters are zeros, as in the two partition copies and CopyExpandableVolume below.
    return callExport(m_binding, &TVMQEngine::VMQGlueFiles, front.c_str(), back.c_str(), target.c_str(), progress, 0, 0,
        0, 0, 0, 0);
}

int32_t BoundDriveEngine::PartitionToFile(const std::string& device, const std::string& image,
    EngineProgressCallback progress)
{
    return callExport(m_binding, &TVMQEngine::VMQPartitionToFile, device.c_str(), image.c_str(), progress, 0, 0, 0, 0,
        0, 0);
}

int32_t BoundDriveEngine::FileToPartition(const std::string& image, const std::string& device,
    EngineProgressCallback progress)
{
    return callExport(m_binding, &TVMQEngine::VMQFileToPartition, image.c_str(), device.c_str(), progress, 0, 0, 0, 0,
        0, 0);
}

int32_t BoundDriveEngine::CopyExpandableVolume(const std::string& source, const std::string& target,
    EngineProgressCallback progress)
{
    return callExport(m_binding, &TVMQEngine::VMQCopyExpandableQuorVolume, source.c_str(), target.c_str(), progress, 0,
        0, 0, 0, 0, 0);
}

int32_t BoundDriveEngine::CreateVolume(const std::string& path, const char* engineKey, char letter, int64_t& sizeInKB,
    EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags)
{
    const char letterText[2] = { letter, 0 };
    int32_t reserved = 0;
    // letterText carries the one-character letter. The size in KB and the flag fields are passed
    // by address, and both reserved slots point at the same local variable.
    return callExport(m_binding, &TVMQEngine::CreateNewVolumeEx, path.c_str(), engineKey, letterText, &sizeInKB, progress,
        algorithm, 0, 0, 0, 0, 0, 0, &flags.fileSystem, &reserved, &flags.quick, &reserved, &flags.expandable);
}

int32_t BoundDriveEngine::CreateRawDevice(const std::string& device, const char* engineKey, char letter,
    EngineProgressCallback progress, int32_t algorithm, VolumeFlags& flags)
{
    const char letterText[2] = { letter, 0 };
    int32_t reserved = 0;
    // Same layout as CreateVolume, but without a size in KB or an expandable flag.
    return callExport(m_binding, &TVMQEngine::CreateNewRawDeviceEx, device.c_str(), engineKey, letterText, progress,
        algorithm, 0, 0, 0, 0, 0, 0, &flags.fileSystem, &reserved, &flags.quick, &reserved);
}

int32_t BoundDriveEngine::CreateHiddenVolume(const std::string& path, const char* outerKey, const char* hiddenKey,
    char letter, int64_t& sizeInKB, EngineProgressCallback progress, int64_t offset, int32_t& fileSystem)
{
    const char letterText[2] = { letter, 0 };
    int32_t reserved = 0;
    // Takes the outer and hidden keys together. The offset follows the six zeros, and the
    // file-system value is passed by address.
    return callExport(m_binding, &TVMQEngine::CreateHiddenVolumeWithOffsetEx, path.c_str(), outerKey, hiddenKey,
        letterText, &sizeInKB, progress, 0, 0, 0, 0, 0, 0, offset, &fileSystem, &reserved, &reserved);
}

int32_t BoundDriveEngine::MeasureSpeed(int64_t& rateA, int64_t& rateB)
{
    // The engine writes the two rates through these addresses.
    return callExport(m_binding, &TVMQEngine::VMQMeasureSpeed, &rateA, &rateB);
}

int32_t BoundDriveEngine::MeasureSpeedEx(int64_t& rateA, int64_t& rateB, int64_t& rateC, int64_t& rateD)
{
    return callExport(m_binding, &TVMQEngine::VMQMeasureSpeedEx, &rateA, &rateB, &rateC, &rateD);
}

int32_t BoundDriveEngine::EnDisableNiSupport(int32_t useAesNi)
{
    // The flag is handed to the export as the integer given.
    return callExport(m_binding, &TVMQEngine::VMQEnDisableNiSupport, useAesNi);
}

} // namespace vmq
