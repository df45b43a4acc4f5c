/*
 * Works out where the engine keeps its machine-wide and per-user folders from environment
 * variables, the effective user and whether the system folder exists, recomputing each path on
 * every call. Setting VMQ_SYSTEM_ROOT puts root, machineRuntime, userRuntime and tempDir beneath
 * it.
 */
#include "SystemPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vmqe {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool isDir(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home()
{
    std::string h = env("HOME");
    return h.empty() ? std::string("/") : h;
}

// A user's own runtime folder. Without a session one: the user's state folder, never a shared
// temporary one, where another user could make the folder first.
std::string sessionRuntime()
{
    std::string rt = env("XDG_RUNTIME_DIR");
    if (!rt.empty())
        return rt + "/vmquor";
    std::string state = env("XDG_STATE_HOME");
    return (state.empty() ? home() + "/.local/state" : state) + "/vmquor/run";
}

} // namespace

std::string SystemPaths::root()
{
    std::string r = env("VMQ_SYSTEM_ROOT");
    if (!r.empty())
        return r;
    // Root, or any user once the machine-wide folder exists, shares that folder. Other users get
    // one under their own data folder, e.g. with XDG_DATA_HOME unset and HOME=/home/a the result
    // is /home/a/.local/share/vmquor-system.
    if (::geteuid() == 0 || isDir("/var/lib/vmquor"))
        return "/var/lib/vmquor";
    std::string data = env("XDG_DATA_HOME");
    if (data.empty())
        data = home() + "/.local/share";
    return data + "/vmquor-system";
}

std::string SystemPaths::engineDir() { return root() + "/engine"; }
std::string SystemPaths::diskCatalogue() { return root() + "/disks"; }
std::string SystemPaths::dosDevices() { return root() + "/dosdevices"; }

std::string SystemPaths::machineRuntime()
{
    if (!env("VMQ_SYSTEM_ROOT").empty())
        return root() + "/run";
    if (::geteuid() == 0)
        return "/run/vmquor";
    return sessionRuntime();
}

std::string SystemPaths::userRuntime()
{
    // Under an override root each real user id gets its own folder, e.g. uid 1000 gives
    // <root>/run/user/1000.
    if (!env("VMQ_SYSTEM_ROOT").empty())
        return root() + "/run/user/" + std::to_string(::getuid());
    return sessionRuntime();
}

std::string SystemPaths::tempDir()
{
    if (!env("VMQ_SYSTEM_ROOT").empty())
        return root() + "/tmp";
    std::string t = env("TMPDIR");
    return t.empty() ? std::string("/tmp") : t;
}

} // namespace vmqe
