#pragma once

// The engine library's exports typed once: the function type of every export of
// EngineExports.h, with the shared types of its arguments. The engine declares its exports with
// these types and the binding's pointers are checked against them, so an export whose type
// differs on either side does not build. C linkage, 8-bit (UTF-8) texts, 64-bit offsets by value,
// every buffer owned by the caller.

#include "contracts/EngineExports.h"

#include <cstddef>
#include <cstdint>

namespace vmq::contracts {

// How many exports each list holds, counted from the lists themselves.
#define VMQ_COUNT_ONE_EXPORT(name) +1
inline constexpr std::size_t kEngineExportCount = 0 VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_COUNT_ONE_EXPORT);
inline constexpr std::size_t kEngineLauncherExportCount = 0 VMQ_ENGINE_LAUNCHER_EXPORTS(VMQ_COUNT_ONE_EXPORT);
#undef VMQ_COUNT_ONE_EXPORT

extern "C" {
// percent, phase, user1..user6; returns 0 to go on, 100 to cancel.
typedef int32_t (*EngineProgressCallback)(int32_t percent, int32_t phase, int32_t user1, int32_t user2,
    int32_t user3, int32_t user4, int32_t user5, int32_t user6);
}

// The engine's list of open drives, zero-filled by the caller before GetMountedDrives.
struct MountedDrivesInfo {
    uint32_t LetterMask; // bit i = letter 'A' + i is an open drive of the engine
    char16_t Paths[26][260]; // container path per letter, UTF-16, zero-terminated
};
static_assert(sizeof(MountedDrivesInfo) == 13524, "MountedDrivesInfo is 13,524 bytes");

namespace engine {
extern "C" {
// Sizes and devices
typedef int64_t GetMaxVolumeSizeInKByteFn();
typedef int64_t GetMaxVolumeSizeInKByteExFn(const char* driveLetter);
typedef int32_t GetMaxAllowedVolumeSizeInByteFn(int64_t* sizeInBytes);
typedef int32_t VMQIsDevicePresentFn(const char* path);
typedef int32_t VMQResolveSymlinkFn(uint32_t diskNumber, uint32_t partitionNumber, int64_t* sizeInBytes,
    uint8_t* mediaAttributes, char* driveLetters, uint8_t* partitionType);
typedef int32_t VMQResolveSymlinkVistaFn(uint32_t volumeNumber, int64_t* sizeInBytes, uint8_t* mediaAttributes,
    char* driveLetters, uint8_t* partitionType);

// Keys
typedef int32_t ChangeVMQVolumePasswordWithOffsetFn(const char* containerPath, const char* adminPassword,
    const char* currentPassword, const char* newPassword, int32_t slot, int64_t volumeOffset);
typedef int32_t GetPasswordKindWithOffsetFn(const char* containerPath, const char* password, int64_t volumeOffset);
typedef int32_t VMQBackupKeyFn(const char* containerPath, const char* backupPath);
typedef int32_t VMQRestoreKeyFn(const char* containerPath, const char* backupPath, int32_t acceptDifferent);

// Named properties
typedef int32_t VMQGetNamedPropertyWithOffsetFn(const char* containerPath, const char* name, void* buffer,
    int32_t* size, int64_t volumeOffset);
typedef int32_t VMQSetNamedPropertyWithOffsetFn(const char* containerPath, const char* name, const void* value,
    int32_t* length, int64_t volumeOffset);
typedef int32_t VMQDeleteNamedPropertyWithOffsetFn(const char* containerPath, const char* name, int64_t volumeOffset);

// Whole files
typedef int32_t VMQTryFindVolumeOffsetFn(const char* path, int64_t* volumeOffset, int32_t* formatVersion);
typedef int32_t VMQGlueFilesFn(const char* frontFile, const char* backFile, const char* targetFile,
    EngineProgressCallback callback, int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5,
    int32_t user6);
typedef int32_t VMQPartitionToFileFn(const char* device, const char* image, EngineProgressCallback callback,
    int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5, int32_t user6);
typedef int32_t VMQFileToPartitionFn(const char* image, const char* device, EngineProgressCallback callback,
    int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5, int32_t user6);
typedef int32_t VMQCopyExpandableQuorVolumeFn(const char* source, const char* target,
    EngineProgressCallback callback, int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5,
    int32_t user6);

// Speed and AES instructions
typedef int32_t VMQMeasureSpeedFn(int64_t* rateA, int64_t* rateB);
typedef int32_t VMQMeasureSpeedExFn(int64_t* rateA, int64_t* rateB, int64_t* rateC, int64_t* rateD);
typedef int32_t VMQIsAesNiHardwarePresentFn();
typedef int32_t VMQEnDisableNiSupportFn(int32_t useAesNi);
typedef int32_t VMQIsAesNiEnabledFn();

// The driver (the daemon): state, mounting, creating drives
typedef int32_t GetDriverStatusFn();
typedef int32_t GetDriverVersionFn();
typedef int32_t VMQOpenDriverFn(const char* driverPath);
typedef int32_t VMQCloseDriverFn(int32_t* mode);
typedef int32_t DriverDetachFn();
typedef int32_t KillDriverPasswordCacheFn();
typedef int32_t GetMountedDrivesFn(MountedDrivesInfo* info);
typedef int32_t KalvoMountWithOffsetFn(int64_t volumeOffset, const char* driveLetter, const char* containerPath,
    int32_t* cacheFlag, int32_t* readOnlyFlag, const char* password);
typedef int32_t KalvoMountWithOffsetFixedFn(int64_t volumeOffset, const char* driveLetter,
    const char* containerPath, int32_t* cacheFlag, int32_t* readOnlyFlag, const char* password);
typedef int32_t UnMountFn(const char* driveLetter, int32_t* forceFlag);
typedef int32_t CreateNewVolumeExFn(const char* containerPath, const char* password, const char* driveLetter,
    int64_t* sizeInKB, EngineProgressCallback callback, int32_t algorithm, int32_t user1, int32_t user2,
    int32_t user3, int32_t user4, int32_t user5, int32_t user6, int32_t* defaultFileSystem, int32_t* reserved,
    int32_t* quick, int32_t* reservedAgain, int32_t* expandable);
typedef int32_t CreateNewRawDeviceExFn(const char* devicePath, const char* password, const char* driveLetter,
    EngineProgressCallback callback, int32_t algorithm, int32_t user1, int32_t user2, int32_t user3, int32_t user4,
    int32_t user5, int32_t user6, int32_t* defaultFileSystem, int32_t* reserved, int32_t* quick,
    int32_t* reservedAgain);
typedef int32_t CreateHiddenVolumeWithOffsetExFn(const char* containerPath, const char* outerPassword,
    const char* hiddenPassword, const char* driveLetter, int64_t* sizeInKB, EngineProgressCallback callback,
    int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5, int32_t user6, int64_t volumeOffset,
    int32_t* defaultFileSystem, int32_t* reserved, int32_t* reservedAgain);
typedef int32_t VMQDoesDriveSupportExpandableFn(const char* path);

// Bound by the system but never called: present, and "not supported".
typedef int32_t SetEngineModeFn();
typedef int32_t MountWithOffsetFn();
typedef int32_t MountWithOffsetFixedFn();
typedef int32_t CreateNewVolumeFn();
typedef int32_t CreateNewVolumeQuickDetachedFn();
typedef int32_t CreateHiddenVolumeWithOffsetFn();
typedef int32_t CreateNewRawDeviceFn();
typedef int32_t CheckVMQVolumePasswordWithOffsetFn();
typedef int32_t ClearVMQVolumePasswordWithOffsetFn();
typedef int32_t VMQGetContainerContentsWithOffsetFn();
typedef int32_t VMQSetContainerContentsWithOffsetFn();
typedef int32_t VMQClearAllNamedPropertiesWithOffsetFn();
typedef int32_t CurrentUserIsAdminFn();
typedef int32_t GetNumProcessorsFn();
typedef int32_t VMQFormatDriveNTFSFn();
}
} // namespace engine

} // namespace vmq::contracts
