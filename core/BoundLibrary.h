#pragma once

// What every run-time binding of a library shares: loading it by name, binding its exports
// from the library or from any source of addresses, and releasing it. A binding derives from
// it, declares its export pointers and binds them in bindAll (with an ExportBinder).

#include "core/RuntimeLibrary.h"

#include <functional>
#include <memory>
#include <string>

namespace vmq {

class BoundLibrary {
public:
    using SymbolResolver = std::function<void*(const char* exportName)>;

    virtual ~BoundLibrary() = default;
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;

    bool IsLoaded() const { return m_loaded; }
    void Unload();

protected:
    BoundLibrary() = default;
    // A library that does not load leaves the object not loaded; bindAll may raise.
    void loadAndBind(const std::string& libraryName);
    // Binds from a recording fake or another source of addresses, same rules.
    void bindFrom(const SymbolResolver& resolve);

private:
    virtual void bindAll(const SymbolResolver& resolve) = 0;

    RuntimeLibrary m_library;
    bool m_loaded = false;
};

// The two ways every binding is made, in one place. Create loads the library (an empty name:
// the binding's DefaultLibraryName); a library that does not load gives an object that is not
// loaded, a missing export unloads it and raises the binding's error with that export's name.
// Bind takes the addresses from any source (a recording fake in tests), same rules. A binding
// derives from BindingFactory<itself> and makes it a friend.
template <class Binding>
class BindingFactory {
public:
    static std::unique_ptr<Binding> Create(const std::string& libraryName)
    {
        std::unique_ptr<Binding> binding(new Binding());
        binding->loadAndBind(libraryName.empty() ? std::string(Binding::DefaultLibraryName) : libraryName);
        return binding;
    }
    static std::unique_ptr<Binding> Bind(const BoundLibrary::SymbolResolver& resolve)
    {
        std::unique_ptr<Binding> binding(new Binding());
        binding->bindFrom(resolve);
        return binding;
    }
};

} // namespace vmq
