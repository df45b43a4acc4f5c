/*
 * Loads a library and passes its symbol lookup, or a given resolver, to the derived bindAll. The
 * loaded flag is set before binding runs and is cleared by Unload.
 */
#include "core/BoundLibrary.h"

namespace vmq {

void BoundLibrary::loadAndBind(const std::string& libraryName)
{
    if (!m_library.load(libraryName))
        return;
    m_loaded = true;
    const RuntimeLibrary& library = m_library;
    bindAll([&library](const char* exportName) { return library.symbol(exportName); });
}

void BoundLibrary::bindFrom(const SymbolResolver& resolve)
{
    m_loaded = true;
    bindAll(resolve);
}

void BoundLibrary::Unload()
{
    if (m_library.isLoaded())
        m_library.unload();
    m_loaded = false;
}

} // namespace vmq
