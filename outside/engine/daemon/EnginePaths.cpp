#include "outside/engine/daemon/EnginePaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vmqe::paths {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string redirected()
{
    std::string r = env("VMQ_SYSTEM_ROOT");
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

bool isRoot() { return ::geteuid() == 0; }

bool isFolder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absoluteXdg(const char* var)
{
    std::string v = env(var);
    return (!v.empty() && v[0] == '/') ? v : std::string();
}

std::string home()
{
    std::string h = env("HOME");
    if (!h.empty())
        return h;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        if (pw->pw_dir)
            return pw->pw_dir;
    return "/";
}

std::string tempFolder()
{
    std::string t = env("TMPDIR");
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t.empty() ? "/tmp" : t;
}

} // namespace

std::string systemRoot()
{
    std::string r = redirected();
    if (!r.empty())
        return r;
    if (isRoot() || isFolder("/var/lib/vmquor"))
        return "/var/lib/vmquor";
    std::string data = absoluteXdg("XDG_DATA_HOME");
    return (data.empty() ? home() + "/.local/share" : data) + "/vmquor-system";
}

std::string engineFolder() { return systemRoot() + "/engine"; }
std::string dosDevicesFolder() { return systemRoot() + "/dosdevices"; }

std::string letterLink(char letter)
{
    return dosDevicesFolder() + "/" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) + ":";
}

std::string machineRuntime()
{
    std::string r = redirected();
    if (!r.empty())
        return r + "/run";
    if (isRoot())
        return "/run/vmquor";
    std::string xdg = absoluteXdg("XDG_RUNTIME_DIR");
    if (!xdg.empty())
        return xdg + "/vmquor";
    return tempFolder() + "/vmquor-run-" + std::to_string(::geteuid());
}

std::string driveMountPoint(char letter)
{
    return machineRuntime() + "/drives/" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

std::string userRuntime()
{
    std::string r = redirected();
    if (!r.empty())
        return r + "/run/user/" + std::to_string(::geteuid());
    std::string xdg = absoluteXdg("XDG_RUNTIME_DIR");
    if (!xdg.empty())
        return xdg + "/vmquor";
    if (isRoot())
        return "/run/vmquor/user/0";
    return machineRuntime();
}

std::string machineSocketFolder() { return machineRuntime() + "/engine"; }
std::string userSocketFolder() { return userRuntime() + "/engine"; }
std::string machineSocket() { return machineSocketFolder() + "/engine.sock"; }
std::string userSocket() { return userSocketFolder() + "/engine.sock"; }

bool ensureFolder(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    if (isFolder(path))
        return true;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ensureFolder(path.substr(0, slash), 0755))
        return false;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    ::chmod(path.c_str(), mode);
    return isFolder(path);
}

} // namespace vmqe::paths
