#pragma once

// The built engine library, loaded with dlopen as the system loads it, and its exports by name.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace enginetest {

class EngineLibrary {
public:
    explicit EngineLibrary(const std::string& name = "ZORA19.dll")
    {
        m_handle = ::dlopen((std::string(VMQ_BIN_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~EngineLibrary()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    void* symbol(const char* name) const { return m_handle ? ::dlsym(m_handle, name) : nullptr; }
    template <class F>
    F fn(const char* name) const
    {
        void* p = symbol(name);
        EXPECT_NE(nullptr, p) << name;
        return reinterpret_cast<F>(p);
    }

private:
    void* m_handle = nullptr;
};

} // namespace enginetest
