/*
 * Checks at compile time that each engine export pointer has the function-pointer type its
 * contract gives it. It then binds the pointers by name through an ExportBinder, which is given a
 * callback that unloads the library. One export-list macro drives the checks, the name list and
 * the full binding, so all three follow the same order.
 */
#include "core/VMQEngine.h"

#include "contracts/EngineExports.h"
#include "core/ExportBinder.h"

#include <type_traits>

namespace vmq {

// Every export pointer has exactly the type the contract gives that export.
#define VMQ_CHECK_EXPORT_TYPE(name)                                                                \
    static_assert(std::is_same_v<decltype(TVMQEngine::name), contracts::engine::name##Fn*>, #name);
VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_CHECK_EXPORT_TYPE)
#undef VMQ_CHECK_EXPORT_TYPE
static_assert(contracts::kEngineExportCount > contracts::kEngineLauncherExportCount);

const std::vector<std::string>& TVMQEngine::ExportNamesInBindingOrder()
{
    static const std::vector<std::string> names = VMQ_EXPORT_NAMES(VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER);
    return names;
}

void TVMQEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<EngineExportMissing> bind(resolve, [this] { Unload(); });
    // LauncherOnly looks up only the launcher list, which the static_assert above keeps shorter
    // than the full list.
    if (m_exports == Exports::LauncherOnly) {
        VMQ_ENGINE_LAUNCHER_EXPORTS(VMQ_BIND_EXPORT_FIELD)
    } else {
        VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT_FIELD)
    }
}

} // namespace vmq
