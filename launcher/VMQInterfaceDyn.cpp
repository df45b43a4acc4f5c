/*
 * Supplies the launcher binding's export names, built once on first use, and unloads the library
 * when the binding is destroyed.
 */
#include "launcher/VMQInterfaceDyn.h"

#include "contracts/EngineExports.h"
#include "core/ExportBinder.h"

namespace vmq::launcher {

const std::vector<std::string>& TVMQEngine::ExportNamesInBindingOrder()
{
    static const std::vector<std::string> names = VMQ_EXPORT_NAMES(VMQ_ENGINE_LAUNCHER_EXPORTS);
    return names;
}

TVMQEngine::~TVMQEngine() { Unload(); }

} // namespace vmq::launcher
