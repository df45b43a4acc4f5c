#include "core/VMQFilterEngine.h"

#include "contracts/FilterExports.h"
#include "core/ExportBinder.h"

namespace vmq {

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
    filter->loadAndBind(libraryName.empty() ? "VMQFilter.DLL" : libraryName);
    return filter;
}

std::unique_ptr<TVMQFilterEngine> TVMQFilterEngine::Bind(const SymbolResolver& resolve)
{
    std::unique_ptr<TVMQFilterEngine> filter(new TVMQFilterEngine());
    filter->bindFrom(resolve);
    return filter;
}

void TVMQFilterEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<FilterExportMissing> bind(resolve, [this] { Unload(); });
#define VMQ_BIND_EXPORT(name) bind(name, #name);
    VMQ_FILTER_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT)
#undef VMQ_BIND_EXPORT
}

} // namespace vmq
