#include "core/VMQFilterEngine.h"

#include "core/ExportBinder.h"

namespace vmq {

#define VMQ_FILTER_EXPORTS_IN_BINDING_ORDER(X)                                                                         \
    X(GetVolumeMinifilterVersion) X(GetRestrictedProcessListForDrive) X(GetReparseData) X(RemoveAccessFlagsForDrive) \
    X(ClearReparseData) X(RemoveReparseDataForDrive) X(InstallFilter) X(UninstallFilter) X(StopFilter)               \
    X(StartFilter) X(AddAccessFlagsForProcess) X(RemoveAccessFlagsForProcess) X(AddReparseData)                      \
    X(RemoveReparseData)

const std::vector<std::string>& TVMQFilterEngine::ExportNamesInBindingOrder()
{
#define VMQ_EXPORT_NAME(name) #name,
    static const std::vector<std::string> names = { VMQ_FILTER_EXPORTS_IN_BINDING_ORDER(VMQ_EXPORT_NAME) };
#undef VMQ_EXPORT_NAME
    return names;
}

std::unique_ptr<TVMQFilterEngine> TVMQFilterEngine::Create(const std::string& libraryName)
{
    std::unique_ptr<TVMQFilterEngine> filter(new TVMQFilterEngine());
    if (!filter->m_library.load(libraryName.empty() ? "VMQFilter.DLL" : libraryName))
        return filter;
    filter->m_loaded = true;
    const RuntimeLibrary& library = filter->m_library;
    filter->bindAll([&library](const char* exportName) { return library.symbol(exportName); });
    return filter;
}

std::unique_ptr<TVMQFilterEngine> TVMQFilterEngine::Bind(const SymbolResolver& resolve)
{
    std::unique_ptr<TVMQFilterEngine> filter(new TVMQFilterEngine());
    filter->m_loaded = true;
    filter->bindAll(resolve);
    return filter;
}

void TVMQFilterEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<FilterExportMissing> bind(resolve, [this] { Unload(); });
#define VMQ_BIND_EXPORT(name) bind(name, #name);
    VMQ_FILTER_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT)
#undef VMQ_BIND_EXPORT
}

void TVMQFilterEngine::Unload()
{
    if (m_library.isLoaded())
        m_library.unload();
    m_loaded = false;
}

} // namespace vmq
