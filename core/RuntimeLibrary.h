#pragma once

#include <string>

namespace vmq {

// A shared library loaded at run time by name, as the Windows loader does it: a bare file
// name is looked for beside the running program first, then in the system folder and the
// Windows folder of the system root, then along the usual search path.
// Only unload() releases the library: dropping the object leaves it loaded until the process
// ends, as code of the library may still run (its threads, its callbacks).
class RuntimeLibrary {
public:
    RuntimeLibrary() = default;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // False when the library cannot be loaded; the object then holds nothing.
    [[nodiscard]] bool load(const std::string& name);
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }
    // Address of an exported symbol, nullptr when the library does not export it.
    void* symbol(const char* name) const;

    // Folder of the running executable, without a trailing slash.
    static std::string programFolder();

private:
    void* m_handle = nullptr;
};

} // namespace vmq
