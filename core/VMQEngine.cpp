#include "core/VMQEngine.h"

#include "contracts/EngineExports.h"
#include "core/ExportBinder.h"

namespace vmq {

const std::vector<std::string>& TVMQEngine::ExportNamesInBindingOrder()
{
    static const std::vector<std::string> names = VMQ_EXPORT_NAMES(VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER);
    return names;
}

void TVMQEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<EngineExportMissing> bind(resolve, [this] { Unload(); });
    if (m_exports == Exports::LauncherOnly) {
        VMQ_ENGINE_LAUNCHER_EXPORTS(VMQ_BIND_EXPORT_FIELD)
    } else {
        VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT_FIELD)
    }
}

} // namespace vmq
