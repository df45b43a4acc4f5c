#pragma once

// The engine library's 52 exports, as the system binds them by name. C linkage, 8-bit
// (UTF-8) texts, 64-bit offsets by value, every buffer owned by the caller.

#include <cstdint>

#define VMQE_EXPORT extern "C" __attribute__((visibility("default")))

// percent, phase, user1..user6; returns 0 to go on, 100 to cancel.
typedef int32_t (*EngineProgressCallback)(int32_t percent, int32_t phase, int32_t user1, int32_t user2,
                                          int32_t user3, int32_t user4, int32_t user5, int32_t user6);

// Sizes and devices
VMQE_EXPORT int64_t GetMaxVolumeSizeInKByte(void);
VMQE_EXPORT int64_t GetMaxVolumeSizeInKByteEx(const char* letter);
VMQE_EXPORT int32_t GetMaxAllowedVolumeSizeInByte(int64_t* size);
VMQE_EXPORT int32_t VMQIsDevicePresent(const char* path);
VMQE_EXPORT int32_t VMQResolveSymlink(uint32_t disk, uint32_t partition, int64_t* size, uint8_t* mediaAttributes,
                                      char* letters, uint8_t* partitionType);
VMQE_EXPORT int32_t VMQResolveSymlinkVista(uint32_t volume, int64_t* size, uint8_t* mediaAttributes, char* letters,
                                           uint8_t* partitionType);

// Keys
VMQE_EXPORT int32_t ChangeVMQVolumePasswordWithOffset(const char* path, const char* adminPassword,
                                                      const char* currentPassword, const char* newPassword,
                                                      int32_t slot, int64_t volumeOffset);
VMQE_EXPORT int32_t GetPasswordKindWithOffset(const char* path, const char* password, int64_t volumeOffset);
VMQE_EXPORT int32_t VMQBackupKey(const char* path, const char* backupPath);
VMQE_EXPORT int32_t VMQRestoreKey(const char* path, const char* backupPath, int32_t acceptOther);

// Named properties
VMQE_EXPORT int32_t VMQGetNamedPropertyWithOffset(const char* path, const char* name, void* buffer, int32_t* size,
                                                  int64_t volumeOffset);
VMQE_EXPORT int32_t VMQSetNamedPropertyWithOffset(const char* path, const char* name, const void* value,
                                                  int32_t* length, int64_t volumeOffset);
VMQE_EXPORT int32_t VMQDeleteNamedPropertyWithOffset(const char* path, const char* name, int64_t volumeOffset);

// Whole files
VMQE_EXPORT int32_t VMQTryFindVolumeOffset(const char* path, int64_t* volumeOffset, int32_t* version);
VMQE_EXPORT int32_t VMQGlueFiles(const char* front, const char* back, const char* target,
                                 EngineProgressCallback callback, int32_t u1, int32_t u2, int32_t u3, int32_t u4,
                                 int32_t u5, int32_t u6);
VMQE_EXPORT int32_t VMQPartitionToFile(const char* device, const char* image, EngineProgressCallback callback,
                                       int32_t u1, int32_t u2, int32_t u3, int32_t u4, int32_t u5, int32_t u6);
VMQE_EXPORT int32_t VMQFileToPartition(const char* image, const char* device, EngineProgressCallback callback,
                                       int32_t u1, int32_t u2, int32_t u3, int32_t u4, int32_t u5, int32_t u6);
VMQE_EXPORT int32_t VMQCopyExpandableQuorVolume(const char* source, const char* target,
                                                EngineProgressCallback callback, int32_t u1, int32_t u2,
                                                int32_t u3, int32_t u4, int32_t u5, int32_t u6);

// Speed and AES instructions
VMQE_EXPORT int32_t VMQMeasureSpeed(int64_t* rateA, int64_t* rateB);
VMQE_EXPORT int32_t VMQMeasureSpeedEx(int64_t* rateA, int64_t* rateB, int64_t* rateC, int64_t* rateD);
VMQE_EXPORT int32_t VMQIsAesNiHardwarePresent(void);
VMQE_EXPORT int32_t VMQEnDisableNiSupport(int32_t enable);
VMQE_EXPORT int32_t VMQIsAesNiEnabled(void);

// The driver (the daemon): state, mounting, creating drives
VMQE_EXPORT int32_t GetDriverStatus(void);
VMQE_EXPORT int32_t GetDriverVersion(void);
VMQE_EXPORT int32_t VMQOpenDriver(const char* driverPath);
VMQE_EXPORT int32_t VMQCloseDriver(int32_t* mode);
VMQE_EXPORT int32_t DriverDetach(void);
VMQE_EXPORT int32_t KillDriverPasswordCache(void);
VMQE_EXPORT int32_t GetMountedDrives(void* mountedDrivesInfo);
VMQE_EXPORT int32_t KalvoMountWithOffset(int64_t volumeOffset, const char* letter, const char* path,
                                         int32_t* cacheFlag, int32_t* readOnlyFlag, const char* password);
VMQE_EXPORT int32_t KalvoMountWithOffsetFixed(int64_t volumeOffset, const char* letter, const char* path,
                                              int32_t* cacheFlag, int32_t* readOnlyFlag, const char* password);
VMQE_EXPORT int32_t UnMount(const char* letter, int32_t* force);
VMQE_EXPORT int32_t CreateNewVolumeEx(const char* path, const char* password, const char* letter, int64_t* sizeKB,
                                      EngineProgressCallback callback, int32_t algorithm, int32_t u1, int32_t u2,
                                      int32_t u3, int32_t u4, int32_t u5, int32_t u6, int32_t* fileSystemFlag,
                                      int32_t* reserved, int32_t* quickFlag, int32_t* reserved2,
                                      int32_t* expandableFlag);
VMQE_EXPORT int32_t CreateNewRawDeviceEx(const char* device, const char* password, const char* letter,
                                         EngineProgressCallback callback, int32_t algorithm, int32_t u1, int32_t u2,
                                         int32_t u3, int32_t u4, int32_t u5, int32_t u6, int32_t* fileSystemFlag,
                                         int32_t* reserved, int32_t* quickFlag, int32_t* reserved2);
VMQE_EXPORT int32_t CreateHiddenVolumeWithOffsetEx(const char* path, const char* outerPassword,
                                                   const char* hiddenPassword, const char* letter, int64_t* sizeKB,
                                                   EngineProgressCallback callback, int32_t u1, int32_t u2,
                                                   int32_t u3, int32_t u4, int32_t u5, int32_t u6,
                                                   int64_t volumeOffset, int32_t* fileSystemFlag, int32_t* reserved,
                                                   int32_t* reserved2);
VMQE_EXPORT int32_t VMQDoesDriveSupportExpandable(const char* path);

// Bound by the system but never called: present, and "not supported".
VMQE_EXPORT int32_t SetEngineMode(void);
VMQE_EXPORT int32_t MountWithOffset(void);
VMQE_EXPORT int32_t MountWithOffsetFixed(void);
VMQE_EXPORT int32_t CreateNewVolume(void);
VMQE_EXPORT int32_t CreateNewVolumeQuickDetached(void);
VMQE_EXPORT int32_t CreateHiddenVolumeWithOffset(void);
VMQE_EXPORT int32_t CreateNewRawDevice(void);
VMQE_EXPORT int32_t CheckVMQVolumePasswordWithOffset(void);
VMQE_EXPORT int32_t ClearVMQVolumePasswordWithOffset(void);
VMQE_EXPORT int32_t VMQGetContainerContentsWithOffset(void);
VMQE_EXPORT int32_t VMQSetContainerContentsWithOffset(void);
VMQE_EXPORT int32_t VMQClearAllNamedPropertiesWithOffset(void);
VMQE_EXPORT int32_t CurrentUserIsAdmin(void);
VMQE_EXPORT int32_t GetNumProcessors(void);
VMQE_EXPORT int32_t VMQFormatDriveNTFS(void);
