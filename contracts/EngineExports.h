#pragma once

// The engine library's exports, in the order the program looks them up; the first missing one
// is reported. The engine's export table is made from this list too (cmake/VmqExportMap.cmake),
// so the library exports exactly these. The launcher binds only the first part, so that a
// library without the speed and AES-instruction exports still serves it.
#define VMQ_ENGINE_LAUNCHER_EXPORTS(X)                                                                                 \
    X(GetMaxVolumeSizeInKByte) X(GetMaxVolumeSizeInKByteEx) X(VMQResolveSymlink) X(VMQResolveSymlinkVista)           \
    X(DriverDetach) X(VMQOpenDriver) X(VMQCloseDriver) X(SetEngineMode) X(GetDriverVersion) X(GetDriverStatus)       \
    X(GetMountedDrives) X(MountWithOffset) X(MountWithOffsetFixed) X(KalvoMountWithOffset)                           \
    X(KalvoMountWithOffsetFixed) X(KillDriverPasswordCache) X(UnMount) X(CreateNewVolume)                            \
    X(CreateHiddenVolumeWithOffset) X(CreateNewRawDevice) X(ChangeVMQVolumePasswordWithOffset)                       \
    X(CheckVMQVolumePasswordWithOffset) X(GetPasswordKindWithOffset) X(ClearVMQVolumePasswordWithOffset)             \
    X(VMQGetContainerContentsWithOffset) X(VMQSetContainerContentsWithOffset) X(VMQGetNamedPropertyWithOffset)       \
    X(VMQSetNamedPropertyWithOffset) X(VMQDeleteNamedPropertyWithOffset) X(VMQClearAllNamedPropertiesWithOffset)     \
    X(VMQTryFindVolumeOffset) X(VMQGlueFiles) X(VMQIsDevicePresent) X(VMQPartitionToFile) X(VMQFileToPartition)      \
    X(VMQBackupKey) X(VMQRestoreKey) X(GetMaxAllowedVolumeSizeInByte) X(CurrentUserIsAdmin)                          \
    X(CreateNewVolumeQuickDetached)

#define VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(X)                                                                         \
    VMQ_ENGINE_LAUNCHER_EXPORTS(X)                                                                                     \
    X(VMQMeasureSpeed) X(VMQMeasureSpeedEx) X(VMQCopyExpandableQuorVolume)                                           \
    X(VMQDoesDriveSupportExpandable) X(VMQFormatDriveNTFS) X(CreateNewVolumeEx) X(CreateNewRawDeviceEx)              \
    X(CreateHiddenVolumeWithOffsetEx) X(GetNumProcessors) X(VMQIsAesNiHardwarePresent) X(VMQEnDisableNiSupport)      \
    X(VMQIsAesNiEnabled)
