#pragma once

// The launcher's own, smaller binding of the engine library: the first 40 exports of the
// main binding's order (GetMaxVolumeSizeInKByte .. CreateNewVolumeQuickDetached), so that a
// library without the speed and AES-instruction exports still serves the launcher.

#include "core/RuntimeLibrary.h"
#include "core/VMQEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace vmq::launcher {

class TVMQEngine {
public:
    using SymbolResolver = vmq::TVMQEngine::SymbolResolver;

    // Loads the library (empty name: "VMQEngine.DLL") and binds the 40 exports; a library that
    // does not load gives an object that is not loaded; a missing export releases the library
    // and raises EngineExportMissing with that export's name.
    static std::unique_ptr<TVMQEngine> Create(const std::string& libraryPath);
    static std::unique_ptr<TVMQEngine> Bind(const SymbolResolver& resolve);
    ~TVMQEngine(); // releases the library

    TVMQEngine(const TVMQEngine&) = delete;
    TVMQEngine& operator=(const TVMQEngine&) = delete;

    bool IsLoaded() const { return m_loaded; }
    void Unload();

    static const std::vector<std::string>& ExportNamesInBindingOrder();

    TGetMaxVolumeSizeInKByte GetMaxVolumeSizeInKByte = nullptr;
    TGetMaxVolumeSizeInKByteEx GetMaxVolumeSizeInKByteEx = nullptr;
    TVMQResolveSymlink VMQResolveSymlink = nullptr;
    TVMQResolveSymlinkVista VMQResolveSymlinkVista = nullptr;
    TNoArguments DriverDetach = nullptr;
    TVMQOpenDriver VMQOpenDriver = nullptr;
    TVMQCloseDriver VMQCloseDriver = nullptr;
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
    TEngineUnused CreateNewVolume = nullptr;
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
    TVMQIsDevicePresent VMQIsDevicePresent = nullptr;
    TVMQTwoPathsWithProgress VMQPartitionToFile = nullptr;
    TVMQTwoPathsWithProgress VMQFileToPartition = nullptr;
    TVMQBackupKey VMQBackupKey = nullptr;
    TVMQRestoreKey VMQRestoreKey = nullptr;
    TGetMaxAllowedVolumeSizeInByte GetMaxAllowedVolumeSizeInByte = nullptr;
    TEngineUnused CurrentUserIsAdmin = nullptr;
    TEngineUnused CreateNewVolumeQuickDetached = nullptr;

private:
    TVMQEngine() = default;
    void bindAll(const SymbolResolver& resolve);

    RuntimeLibrary m_library;
    bool m_loaded = false;
};

} // namespace vmq::launcher
