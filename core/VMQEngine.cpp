#include "core/VMQEngine.h"

#include "contracts/EngineExports.h"
#include "core/ExportBinder.h"

namespace vmq {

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
    engine->loadAndBind(libraryName.empty() ? "VMQEngine.DLL" : libraryName);
    return engine;
}

std::unique_ptr<TVMQEngine> TVMQEngine::Bind(const SymbolResolver& resolve)
{
    std::unique_ptr<TVMQEngine> engine(new TVMQEngine());
    engine->bindFrom(resolve);
    return engine;
}

void TVMQEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<EngineExportMissing> bind(resolve, [this] { Unload(); });
#define VMQ_BIND_EXPORT(name) bind(name, #name);
    if (m_exports == Exports::LauncherOnly) {
        VMQ_ENGINE_LAUNCHER_EXPORTS(VMQ_BIND_EXPORT)
    } else {
        VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT)
    }
#undef VMQ_BIND_EXPORT
}

} // namespace vmq
