#include "launcher/VMQInterfaceDyn.h"

#include "core/EngineExportList.h"
#include "core/ExportBinder.h"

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
    if (!engine->m_library.load(libraryPath.empty() ? "VMQEngine.DLL" : libraryPath))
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

TVMQEngine::~TVMQEngine() { Unload(); }

void TVMQEngine::bindAll(const SymbolResolver& resolve)
{
    const ExportBinder<EngineExportMissing> bind(resolve, [this] { Unload(); });
#define VMQ_BIND_EXPORT(name) bind(name, #name);
    VMQ_ENGINE_LAUNCHER_EXPORTS(VMQ_BIND_EXPORT)
#undef VMQ_BIND_EXPORT
}

void TVMQEngine::Unload()
{
    if (m_library.isLoaded())
        m_library.unload();
    m_loaded = false;
}

} // namespace vmq::launcher
