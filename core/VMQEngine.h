#pragma once

// The binding of the engine library: one object loads the library by name, looks up its 52
// exports and keeps one function pointer per export. Callers call the exports through these
// pointers directly. The prototypes below are this system's own list; the engine is a separate
// deliverable and shares no header with it (a test compares the names with its exports).

#include "core/BoundLibrary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmq {

// Result of the exports that report success or failure; 0 is success.
using EngineResult = int32_t;

// Progress of long operations: percent, phase, then the six caller values handed back.
// Returns 0 to go on, 100 to cancel.
extern "C" {
typedef int32_t (*EngineProgressCallback)(int32_t percent, int32_t phase, int32_t user1, int32_t user2,
    int32_t user3, int32_t user4, int32_t user5, int32_t user6);
}

// The engine's list of open drives, zero-filled by the caller before GetMountedDrives.
struct MountedDrivesInfo {
    uint32_t LetterMask; // bit i = letter 'A' + i is an open drive of the engine
    char16_t Paths[26][260]; // container path per letter, UTF-16, zero-terminated
};
static_assert(sizeof(MountedDrivesInfo) == 13524, "MountedDrivesInfo is 13,524 bytes");

// Raised when the library lacks an export; the message is exactly the export's name.
class EngineExportMissing : public std::runtime_error {
public:
    explicit EngineExportMissing(const std::string& exportName) : std::runtime_error(exportName) { }
};

extern "C" {
typedef int32_t (*TEngineUnused)();
typedef int64_t (*TGetMaxVolumeSizeInKByte)();
typedef int64_t (*TGetMaxVolumeSizeInKByteEx)(const char* driveLetter);
typedef int32_t (*TGetMaxAllowedVolumeSizeInByte)(int64_t* sizeInBytes);
typedef int32_t (*TNoArguments)();
typedef int32_t (*TGetMountedDrives)(MountedDrivesInfo* info);
typedef int32_t (*TKalvoMountWithOffset)(int64_t volumeOffset, const char* driveLetter, const char* containerPath,
    int32_t* cacheFlag, int32_t* readOnlyFlag, const char* password);
typedef int32_t (*TUnMount)(const char* driveLetter, int32_t* forceFlag);
typedef int32_t (*TVMQIsDevicePresent)(const char* path);
typedef int32_t (*TVMQResolveSymlink)(int32_t diskNumber, int32_t partitionNumber, int64_t* sizeInBytes,
    uint8_t* mediaAttributes, char* driveLetters, uint8_t* partitionType);
typedef int32_t (*TVMQResolveSymlinkVista)(int32_t volumeNumber, int64_t* sizeInBytes, uint8_t* mediaAttributes,
    char* driveLetters, uint8_t* partitionType);
typedef int32_t (*TChangeVMQVolumePasswordWithOffset)(const char* containerPath, const char* adminPassword,
    const char* currentPassword, const char* newPassword, int32_t slot, int64_t volumeOffset);
typedef int32_t (*TGetPasswordKindWithOffset)(const char* containerPath, const char* password, int64_t volumeOffset);
typedef int32_t (*TVMQGetNamedPropertyWithOffset)(const char* containerPath, const char* name, void* buffer,
    int32_t* size, int64_t volumeOffset);
typedef int32_t (*TVMQSetNamedPropertyWithOffset)(const char* containerPath, const char* name, const void* value,
    int32_t* length, int64_t volumeOffset);
typedef int32_t (*TVMQDeleteNamedPropertyWithOffset)(const char* containerPath, const char* name, int64_t volumeOffset);
typedef int32_t (*TVMQTryFindVolumeOffset)(const char* path, int64_t* volumeOffset, int32_t* formatVersion);
typedef int32_t (*TVMQGlueFiles)(const char* frontFile, const char* backFile, const char* targetFile,
    EngineProgressCallback callback, int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5,
    int32_t user6);
typedef int32_t (*TVMQTwoPathsWithProgress)(const char* source, const char* target, EngineProgressCallback callback,
    int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5, int32_t user6);
typedef int32_t (*TVMQBackupKey)(const char* containerPath, const char* backupPath);
typedef int32_t (*TVMQRestoreKey)(const char* containerPath, const char* backupPath, int32_t acceptDifferent);
typedef int32_t (*TVMQOpenDriver)(const char* driverPath);
typedef int32_t (*TVMQCloseDriver)(int32_t* mode);
typedef int32_t (*TCreateNewVolumeEx)(const char* containerPath, const char* password, const char* driveLetter,
    int64_t* sizeInKB, EngineProgressCallback callback, int32_t algorithm, int32_t user1, int32_t user2,
    int32_t user3, int32_t user4, int32_t user5, int32_t user6, int32_t* defaultFileSystem, int32_t* reserved,
    int32_t* quick, int32_t* reservedAgain, int32_t* expandable);
typedef int32_t (*TCreateNewRawDeviceEx)(const char* devicePath, const char* password, const char* driveLetter,
    EngineProgressCallback callback, int32_t algorithm, int32_t user1, int32_t user2, int32_t user3, int32_t user4,
    int32_t user5, int32_t user6, int32_t* defaultFileSystem, int32_t* reserved, int32_t* quick,
    int32_t* reservedAgain);
typedef int32_t (*TCreateHiddenVolumeWithOffsetEx)(const char* containerPath, const char* outerPassword,
    const char* hiddenPassword, const char* driveLetter, int64_t* sizeInKB, EngineProgressCallback callback,
    int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5, int32_t user6, int64_t volumeOffset,
    int32_t* defaultFileSystem, int32_t* reserved, int32_t* reservedAgain);
typedef int32_t (*TVMQMeasureSpeed)(int64_t* rateA, int64_t* rateB);
typedef int32_t (*TVMQMeasureSpeedEx)(int64_t* rateA, int64_t* rateB, int64_t* rateC, int64_t* rateD);
typedef int32_t (*TVMQDoesDriveSupportExpandable)(const char* path);
typedef int32_t (*TVMQEnDisableNiSupport)(int32_t useAesNi);
}

// Create and Bind (BindingFactory) bind every export; a missing one raises EngineExportMissing
// with the first missing name in binding order.
class TVMQEngine : public BoundLibrary, public BindingFactory<TVMQEngine> {
public:
    static constexpr const char* DefaultLibraryName = "VMQEngine.DLL";

    // The 52 export names in the order they are looked up.
    static const std::vector<std::string>& ExportNamesInBindingOrder();

    // German texts for result codes and partition-type bytes; no library needed.
    static std::string EngineErrorText(EngineResult code);
    // The same text without the code behind it; empty for a code the table does not hold.
    static std::string EngineErrorTextWithoutCode(EngineResult code);
    static std::string PartitionTypeName(uint8_t partitionType);

    // Export pointers, in field order.
    TGetMaxVolumeSizeInKByte GetMaxVolumeSizeInKByte = nullptr;
    TGetMaxVolumeSizeInKByteEx GetMaxVolumeSizeInKByteEx = nullptr;
    TGetMaxAllowedVolumeSizeInByte GetMaxAllowedVolumeSizeInByte = nullptr;
    TEngineUnused SetEngineMode = nullptr;
    TNoArguments GetDriverVersion = nullptr;
    TNoArguments GetDriverStatus = nullptr;
    TGetMountedDrives GetMountedDrives = nullptr;
    TEngineUnused MountWithOffset = nullptr;
    TEngineUnused MountWithOffsetFixed = nullptr;
    TKalvoMountWithOffset KalvoMountWithOffset = nullptr;
    TKalvoMountWithOffset KalvoMountWithOffsetFixed = nullptr;
    TNoArguments KillDriverPasswordCache = nullptr;
    TUnMount UnMount = nullptr;
    TVMQIsDevicePresent VMQIsDevicePresent = nullptr;
    TVMQResolveSymlink VMQResolveSymlink = nullptr;
    TVMQResolveSymlinkVista VMQResolveSymlinkVista = nullptr;
    TEngineUnused CreateNewVolume = nullptr;
    TEngineUnused CreateNewVolumeQuickDetached = nullptr;
    TEngineUnused CreateHiddenVolumeWithOffset = nullptr;
    TEngineUnused CreateNewRawDevice = nullptr;
    TChangeVMQVolumePasswordWithOffset ChangeVMQVolumePasswordWithOffset = nullptr;
    TEngineUnused CheckVMQVolumePasswordWithOffset = nullptr;
    TGetPasswordKindWithOffset GetPasswordKindWithOffset = nullptr;
    TEngineUnused ClearVMQVolumePasswordWithOffset = nullptr;
    TEngineUnused VMQGetContainerContentsWithOffset = nullptr;
    TEngineUnused VMQSetContainerContentsWithOffset = nullptr;
    TVMQGetNamedPropertyWithOffset VMQGetNamedPropertyWithOffset = nullptr;
    TVMQSetNamedPropertyWithOffset VMQSetNamedPropertyWithOffset = nullptr;
    TVMQDeleteNamedPropertyWithOffset VMQDeleteNamedPropertyWithOffset = nullptr;
    TEngineUnused VMQClearAllNamedPropertiesWithOffset = nullptr;
    TVMQTryFindVolumeOffset VMQTryFindVolumeOffset = nullptr;
    TVMQGlueFiles VMQGlueFiles = nullptr;
    TVMQTwoPathsWithProgress VMQPartitionToFile = nullptr;
    TVMQTwoPathsWithProgress VMQFileToPartition = nullptr;
    TVMQBackupKey VMQBackupKey = nullptr;
    TVMQRestoreKey VMQRestoreKey = nullptr;
    TVMQOpenDriver VMQOpenDriver = nullptr;
    TVMQCloseDriver VMQCloseDriver = nullptr;
    TEngineUnused CurrentUserIsAdmin = nullptr;
    TEngineUnused GetNumProcessors = nullptr;
    TEngineUnused VMQFormatDriveNTFS = nullptr;
    TCreateNewVolumeEx CreateNewVolumeEx = nullptr;
    TCreateNewRawDeviceEx CreateNewRawDeviceEx = nullptr;
    TCreateHiddenVolumeWithOffsetEx CreateHiddenVolumeWithOffsetEx = nullptr;
    TVMQTwoPathsWithProgress VMQCopyExpandableQuorVolume = nullptr;
    TVMQMeasureSpeed VMQMeasureSpeed = nullptr;
    TVMQMeasureSpeedEx VMQMeasureSpeedEx = nullptr;
    TVMQDoesDriveSupportExpandable VMQDoesDriveSupportExpandable = nullptr;
    TNoArguments DriverDetach = nullptr;
    TNoArguments VMQIsAesNiHardwarePresent = nullptr;
    TVMQEnDisableNiSupport VMQEnDisableNiSupport = nullptr;
    TNoArguments VMQIsAesNiEnabled = nullptr;

protected:
    // The launcher's binding binds only the first 40 exports of the binding order
    // (VMQ_ENGINE_LAUNCHER_EXPORTS); the pointers of the others stay null.
    enum class Exports { All, LauncherOnly };
    explicit TVMQEngine(Exports exports = Exports::All) : m_exports(exports) { }

private:
    friend class BindingFactory<TVMQEngine>;
    void bindAll(const SymbolResolver& resolve) override;

    Exports m_exports;
};

} // namespace vmq
