#include "core/VMQEngine.h"

#include "core/ExportBinder.h"

namespace vmq {

// The order in which the exports are looked up; the first missing one is reported.
#define VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(X)                                                                         \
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
    X(CreateNewVolumeQuickDetached) X(VMQMeasureSpeed) X(VMQMeasureSpeedEx) X(VMQCopyExpandableQuorVolume)           \
    X(VMQDoesDriveSupportExpandable) X(VMQFormatDriveNTFS) X(CreateNewVolumeEx) X(CreateNewRawDeviceEx)              \
    X(CreateHiddenVolumeWithOffsetEx) X(GetNumProcessors) X(VMQIsAesNiHardwarePresent) X(VMQEnDisableNiSupport)      \
    X(VMQIsAesNiEnabled)

const std::vector<std::string>& TVMQEngine::ExportNamesInBindingOrder()
{
#define VMQ_EXPORT_NAME(name) #name,
    static const std::vector<std::string> names = { VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_EXPORT_NAME) };
#undef VMQ_EXPORT_NAME
    return names;
}

std::unique_ptr<TVMQEngine> TVMQEngine::Create(const std::string& libraryName)
{
    std::unique_ptr<TVMQEngine> engine(new TVMQEngine());
    const std::string name = libraryName.empty() ? "VMQEngine.DLL" : libraryName;
    if (!engine->m_library.load(name))
        return engine;
    engine->m_loaded = true;
    const RuntimeLibrary& library = engine->m_library;
    engine->bindAll([&library](const char* exportName) { return library.symbol(exportName); });
    return engine;
}

std::unique_ptr<TVMQEngine> TVMQEngine::Bind(const SymbolResolver& resolve)
{
    std::unique_ptr<TVMQEngine> engine(new TVMQEngine());
    engine->m_loaded = true;
    engine->bindAll(resolve);
    return engine;
}

void TVMQEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<EngineExportMissing> bind(resolve, [this] { Unload(); });
#define VMQ_BIND_EXPORT(name) bind(name, #name);
    VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT)
#undef VMQ_BIND_EXPORT
}

void TVMQEngine::Unload()
{
    if (m_library.isLoaded())
        m_library.unload();
    m_loaded = false;
}

} // namespace vmq
