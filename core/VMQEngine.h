#pragma once

// The binding of the engine library: one object loads the library by name, looks up its
// exports (the list of contracts/EngineExports.h) and keeps one function pointer per export.
// Callers call the exports through these pointers directly. Each pointer has the export's type
// from contracts/EnginePrototypes.h, which the engine declares its exports with too.

#include "core/BoundLibrary.h"

#include "contracts/EnginePrototypes.h"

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
using EngineProgressCallback = contracts::EngineProgressCallback;

// The engine's list of open drives, zero-filled by the caller before GetMountedDrives.
using MountedDrivesInfo = contracts::MountedDrivesInfo;

// Raised when the library lacks an export; the message is exactly the export's name.
class EngineExportMissing : public std::runtime_error {
public:
    explicit EngineExportMissing(const std::string& exportName) : std::runtime_error(exportName) { }
};

// The pointer of one export; the fixed variant of the mount has the same type.
using TKalvoMountWithOffset = contracts::engine::KalvoMountWithOffsetFn*;

// Create and Bind (BindingFactory) bind every export; a missing one raises EngineExportMissing
// with the first missing name in binding order.
class TVMQEngine : public BoundLibrary, public BindingFactory<TVMQEngine> {
public:
    static constexpr const char* DefaultLibraryName = "VMQEngine.DLL";

    // The export names in the order they are looked up.
    static const std::vector<std::string>& ExportNamesInBindingOrder();

    // German texts for result codes and partition-type bytes; no library needed.
    static std::string EngineErrorText(EngineResult code);
    // The same text without the code behind it; empty for a code the table does not hold.
    static std::string EngineErrorTextWithoutCode(EngineResult code);
    static std::string PartitionTypeName(uint8_t partitionType);

    // Export pointers, in field order.
    contracts::engine::GetMaxVolumeSizeInKByteFn* GetMaxVolumeSizeInKByte = nullptr;
    contracts::engine::GetMaxVolumeSizeInKByteExFn* GetMaxVolumeSizeInKByteEx = nullptr;
    contracts::engine::GetMaxAllowedVolumeSizeInByteFn* GetMaxAllowedVolumeSizeInByte = nullptr;
    contracts::engine::SetEngineModeFn* SetEngineMode = nullptr;
    contracts::engine::GetDriverVersionFn* GetDriverVersion = nullptr;
    contracts::engine::GetDriverStatusFn* GetDriverStatus = nullptr;
    contracts::engine::GetMountedDrivesFn* GetMountedDrives = nullptr;
    contracts::engine::MountWithOffsetFn* MountWithOffset = nullptr;
    contracts::engine::MountWithOffsetFixedFn* MountWithOffsetFixed = nullptr;
    contracts::engine::KalvoMountWithOffsetFn* KalvoMountWithOffset = nullptr;
    contracts::engine::KalvoMountWithOffsetFixedFn* KalvoMountWithOffsetFixed = nullptr;
    contracts::engine::KillDriverPasswordCacheFn* KillDriverPasswordCache = nullptr;
    contracts::engine::UnMountFn* UnMount = nullptr;
    contracts::engine::VMQIsDevicePresentFn* VMQIsDevicePresent = nullptr;
    contracts::engine::VMQResolveSymlinkFn* VMQResolveSymlink = nullptr;
    contracts::engine::VMQResolveSymlinkVistaFn* VMQResolveSymlinkVista = nullptr;
    contracts::engine::CreateNewVolumeFn* CreateNewVolume = nullptr;
    contracts::engine::CreateNewVolumeQuickDetachedFn* CreateNewVolumeQuickDetached = nullptr;
    contracts::engine::CreateHiddenVolumeWithOffsetFn* CreateHiddenVolumeWithOffset = nullptr;
    contracts::engine::CreateNewRawDeviceFn* CreateNewRawDevice = nullptr;
    contracts::engine::ChangeVMQVolumePasswordWithOffsetFn* ChangeVMQVolumePasswordWithOffset = nullptr;
    contracts::engine::CheckVMQVolumePasswordWithOffsetFn* CheckVMQVolumePasswordWithOffset = nullptr;
    contracts::engine::GetPasswordKindWithOffsetFn* GetPasswordKindWithOffset = nullptr;
    contracts::engine::ClearVMQVolumePasswordWithOffsetFn* ClearVMQVolumePasswordWithOffset = nullptr;
    contracts::engine::VMQGetContainerContentsWithOffsetFn* VMQGetContainerContentsWithOffset = nullptr;
    contracts::engine::VMQSetContainerContentsWithOffsetFn* VMQSetContainerContentsWithOffset = nullptr;
    contracts::engine::VMQGetNamedPropertyWithOffsetFn* VMQGetNamedPropertyWithOffset = nullptr;
    contracts::engine::VMQSetNamedPropertyWithOffsetFn* VMQSetNamedPropertyWithOffset = nullptr;
    contracts::engine::VMQDeleteNamedPropertyWithOffsetFn* VMQDeleteNamedPropertyWithOffset = nullptr;
    contracts::engine::VMQClearAllNamedPropertiesWithOffsetFn* VMQClearAllNamedPropertiesWithOffset = nullptr;
    contracts::engine::VMQTryFindVolumeOffsetFn* VMQTryFindVolumeOffset = nullptr;
    contracts::engine::VMQGlueFilesFn* VMQGlueFiles = nullptr;
    contracts::engine::VMQPartitionToFileFn* VMQPartitionToFile = nullptr;
    contracts::engine::VMQFileToPartitionFn* VMQFileToPartition = nullptr;
    contracts::engine::VMQBackupKeyFn* VMQBackupKey = nullptr;
    contracts::engine::VMQRestoreKeyFn* VMQRestoreKey = nullptr;
    contracts::engine::VMQOpenDriverFn* VMQOpenDriver = nullptr;
    contracts::engine::VMQCloseDriverFn* VMQCloseDriver = nullptr;
    contracts::engine::CurrentUserIsAdminFn* CurrentUserIsAdmin = nullptr;
    contracts::engine::GetNumProcessorsFn* GetNumProcessors = nullptr;
    contracts::engine::VMQFormatDriveNTFSFn* VMQFormatDriveNTFS = nullptr;
    contracts::engine::CreateNewVolumeExFn* CreateNewVolumeEx = nullptr;
    contracts::engine::CreateNewRawDeviceExFn* CreateNewRawDeviceEx = nullptr;
    contracts::engine::CreateHiddenVolumeWithOffsetExFn* CreateHiddenVolumeWithOffsetEx = nullptr;
    contracts::engine::VMQCopyExpandableQuorVolumeFn* VMQCopyExpandableQuorVolume = nullptr;
    contracts::engine::VMQMeasureSpeedFn* VMQMeasureSpeed = nullptr;
    contracts::engine::VMQMeasureSpeedExFn* VMQMeasureSpeedEx = nullptr;
    contracts::engine::VMQDoesDriveSupportExpandableFn* VMQDoesDriveSupportExpandable = nullptr;
    contracts::engine::DriverDetachFn* DriverDetach = nullptr;
    contracts::engine::VMQIsAesNiHardwarePresentFn* VMQIsAesNiHardwarePresent = nullptr;
    contracts::engine::VMQEnDisableNiSupportFn* VMQEnDisableNiSupport = nullptr;
    contracts::engine::VMQIsAesNiEnabledFn* VMQIsAesNiEnabled = nullptr;

protected:
    // The launcher's binding binds only the first part of the binding order
    // (VMQ_ENGINE_LAUNCHER_EXPORTS); the pointers of the others stay null.
    enum class Exports { All, LauncherOnly };
    explicit TVMQEngine(Exports exports = Exports::All) : m_exports(exports) { }

private:
    friend class BindingFactory<TVMQEngine>;
    void bindAll(const SymbolResolver& resolve) override;

    Exports m_exports;
};

} // namespace vmq
