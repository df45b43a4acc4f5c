#include "launcher/VMQInterfaceDyn.h"

#include "contracts/EngineExports.h"

namespace vmq::launcher {

const std::vector<std::string>& TVMQEngine::ExportNamesInBindingOrder()
{
#define VMQ_EXPORT_NAME(name) #name,
    static const std::vector<std::string> names = { VMQ_ENGINE_LAUNCHER_EXPORTS(VMQ_EXPORT_NAME) };
#undef VMQ_EXPORT_NAME
    return names;
}

std::unique_ptr<TVMQEngine> TVMQEngine::Create(const std::string& libraryPath)
{
    std::unique_ptr<TVMQEngine> engine(new TVMQEngine());
    engine->loadAndBind(libraryPath.empty() ? "VMQEngine.DLL" : libraryPath);
    return engine;
}

std::unique_ptr<TVMQEngine> TVMQEngine::Bind(const SymbolResolver& resolve)
{
    std::unique_ptr<TVMQEngine> engine(new TVMQEngine());
    engine->bindFrom(resolve);
    return engine;
}

TVMQEngine::~TVMQEngine() { Unload(); }

} // namespace vmq::launcher
