#include "core/RuntimeLibrary.h"

#include "platform/SystemRoot.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <sys/stat.h>

namespace vmq {

std::string RuntimeLibrary::programFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool RuntimeLibrary::load(const std::string& name)
{
    unload();
    if (name.empty())
        return false;
    // RTLD_LOCAL keeps the library's symbols out of ours; RTLD_NOW finds broken ones at once.
    if (name.find('/') == std::string::npos) {
        // The Windows loader's order: beside the program, the system folder, the Windows
        // folder; an installed engine lies in the system folder.
        for (const std::string& folder : {programFolder(), SystemRoot::systemFolder(), SystemRoot::root()}) {
            const std::string candidate = folder + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                m_handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
                if (m_handle)
                    break;
            }
        }
    }
    if (!m_handle)
        m_handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void RuntimeLibrary::unload()
{
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* RuntimeLibrary::symbol(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

} // namespace vmq
