#include "outside/engine/daemon/EnginePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "outside/engine/container/SystemPaths.h"

namespace vmqe::paths {

namespace {

bool isFolder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string dosDevicesFolder() { return SystemPaths::dosDevices(); }

std::string letterLink(char letter)
{
    return dosDevicesFolder() + "/" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) + ":";
}

std::string machineRuntime() { return SystemPaths::machineRuntime(); }

std::string driveMountPoint(char letter)
{
    return machineRuntime() + "/drives/" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

std::string machineSocketFolder() { return machineRuntime() + "/engine"; }
std::string userSocketFolder() { return SystemPaths::userRuntime() + "/engine"; }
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
