/*
 * Binds the filter library's exports by name, in binding order, through an ExportBinder that is
 * given a callback that unloads the library. The name list is built once, on the first call.
 */
#include "core/VMQFilterEngine.h"

#include "contracts/FilterExports.h"
#include "core/ExportBinder.h"

namespace vmq {

const std::vector<std::string>& TVMQFilterEngine::ExportNamesInBindingOrder()
{
    static const std::vector<std::string> names = VMQ_EXPORT_NAMES(VMQ_FILTER_EXPORTS_IN_BINDING_ORDER);
    return names;
}

void TVMQFilterEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<FilterExportMissing> bind(resolve, [this] { Unload(); });
    VMQ_FILTER_EXPORTS_IN_BINDING_ORDER(VMQ_BIND_EXPORT_FIELD)
}

} // namespace vmq
