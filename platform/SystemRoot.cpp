/*
 * Works out every state path from environment variables, which are read again on each call. The
 * public functions build on root(), machineRuntimeFolder(), userRuntimeFolder() and homeFolder(),
 * so one redirect variable moves every path derived from them. Only ensureFolder and
 * provideRootRuntimeFolder create folders or change the environment.
 */
#include "platform/SystemRoot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace vmq {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string redirectedRoot()
{
    std::string r = env("VMQ_SYSTEM_ROOT");
    // Trailing slashes are removed, e.g. "/srv/r//" becomes "/srv/r"; a lone "/" is kept, because
    // an empty result would mean no redirect.
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

bool isRoot() { return ::geteuid() == 0; }

// The user whose session this is: an instance that pkexec started for him works in his
// runtime folder, not in root's.
uid_t sessionUid()
{
    const uid_t euid = ::geteuid();
    if (euid != 0)
        return euid;
    const std::string pk = env("PKEXEC_UID");
    // Only plain decimal digits, at most 10 of them, are accepted, so stoul cannot throw; a sign,
    // a space or an empty value falls back to root's uid.
    if (pk.empty() || pk.size() > 10 || pk.find_first_not_of("0123456789") != std::string::npos)
        return euid;
    const unsigned long uid = std::stoul(pk);
    // Ten digits can exceed 32 bits, e.g. 9999999999; such values, and 0xFFFFFFFF, fall back to
    // root's uid.
    return uid <= 0xFFFFFFFEul ? static_cast<uid_t>(uid) : euid;
}

std::string passwdHome()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        if (pw->pw_dir)
            return pw->pw_dir;
    return "/";
}

// The real home, only when no system root is set.
std::string realHome()
{
    std::string h = env("HOME");
    // HOME takes precedence over the passwd entry; an empty HOME counts as unset.
    return h.empty() ? passwdHome() : h;
}

std::string xdgOr(const char* var, const std::string& fallback)
{
    std::string v = env(var);
    // The XDG rules ignore relative paths.
    if (v.empty() || v[0] != '/')
        return fallback;
    return v;
}

bool folderExists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool SystemRoot::isRedirected() { return !redirectedRoot().empty(); }

std::string SystemRoot::root()
{
    std::string r = redirectedRoot();
    if (!r.empty())
        return r;
    // Once the machine folder exists, non-root users also use it, so they see the same machine
    // state as root.
    if (isRoot() || folderExists("/var/lib/vmquor"))
        return "/var/lib/vmquor";
    return xdgOr("XDG_DATA_HOME", realHome() + "/.local/share") + "/vmquor-system";
}

std::string SystemRoot::registryFolder() { return root() + "/registry"; }
std::string SystemRoot::hklmHivePath() { return registryFolder() + "/HKLM.reg"; }
std::string SystemRoot::hkcrHivePath() { return registryFolder() + "/HKCR.reg"; }
std::string SystemRoot::hkcuHivePath() { return configFolder() + "/vmquor/HKCU.reg"; }
std::string SystemRoot::dosDevicesFolder() { return root() + "/dosdevices"; }
std::string SystemRoot::machineCertStoresFolder() { return root() + "/certstores"; }
std::string SystemRoot::userCertStoresFolder() { return dataFolder() + "/vmquor/certstores"; }
std::string SystemRoot::disksFolder() { return root() + "/disks"; }
std::string SystemRoot::engineFolder() { return root() + "/engine"; }
std::string SystemRoot::commonAppDataFolder() { return root() + "/ProgramData"; }
std::string SystemRoot::systemFolder() { return root() + "/system32"; }

std::string SystemRoot::machineRuntimeFolder()
{
    std::string r = redirectedRoot();
    if (!r.empty())
        return r + "/run";
    if (isRoot())
        return "/run/vmquor";
    std::string xdg = xdgOr("XDG_RUNTIME_DIR", "");
    if (!xdg.empty())
        return xdg + "/vmquor";
    // No session runtime folder (su, cron, ssh): the user's state folder, never a shared
    // temporary one, where another user could make the folder first.
    return xdgOr("XDG_STATE_HOME", realHome() + "/.local/state") + "/vmquor/run";
}

std::string SystemRoot::drivesFolder() { return machineRuntimeFolder() + "/drives"; }

std::string SystemRoot::driveMountPoint(char letter)
{
    // The effective uid names the folder, not sessionUid(); e.g. uid 1000 and letter 'd' give
    // <runtime>/drives/1000/D.
    return drivesFolder() + "/" + std::to_string(::geteuid()) + "/" +
           std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

std::string SystemRoot::userRuntimeFolder()
{
    std::string r = redirectedRoot();
    if (!r.empty())
        return r + "/run/user/" + std::to_string(sessionUid());
    std::string xdg = xdgOr("XDG_RUNTIME_DIR", "");
    if (!xdg.empty())
        return xdg + "/vmquor";
    // Root with no session runtime folder uses the folder a login would have made;
    // provideRootRuntimeFolder creates it.
    if (isRoot())
        return std::string(kRootSessionRuntimeFolder) + "/vmquor";
    // A non-root user without XDG_RUNTIME_DIR gets the machine runtime path, which in that case is
    // already his own state folder.
    return machineRuntimeFolder();
}

std::string SystemRoot::machineEngineSocket() { return machineRuntimeFolder() + "/engine/engine.sock"; }
std::string SystemRoot::userEngineSocket() { return userRuntimeFolder() + "/engine/engine.sock"; }

std::string SystemRoot::userName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        if (pw->pw_name && *pw->pw_name)
            return pw->pw_name;
    std::string u = env("USER");
    return u.empty() ? "uid" + std::to_string(::geteuid()) : u;
}

std::string SystemRoot::homeFolder()
{
    std::string r = redirectedRoot();
    if (!r.empty())
        return r + "/home/" + userName();
    return realHome();
}

std::string SystemRoot::configFolder()
{
    // Under a redirect the XDG variables are ignored, so config stays inside the root.
    if (isRedirected())
        return homeFolder() + "/.config";
    return xdgOr("XDG_CONFIG_HOME", homeFolder() + "/.config");
}

std::string SystemRoot::dataFolder()
{
    if (isRedirected())
        return homeFolder() + "/.local/share";
    return xdgOr("XDG_DATA_HOME", homeFolder() + "/.local/share");
}

std::string SystemRoot::desktopFolder() { return homeFolder() + "/Desktop"; }
std::string SystemRoot::documentsFolder() { return homeFolder() + "/Documents"; }

std::string SystemRoot::tempFolder()
{
    std::string r = redirectedRoot();
    if (!r.empty())
        return r + "/tmp";
    std::string t = env("TMPDIR");
    // TMPDIR is trimmed like the root, e.g. "/var/tmp/" becomes "/var/tmp".
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t.empty() ? "/tmp" : t;
}

bool SystemRoot::provideRootRuntimeFolder()
{
    // Acts only for root; an XDG_RUNTIME_DIR that is relative counts as missing.
    if (!isRoot() || !xdgOr("XDG_RUNTIME_DIR", "").empty())
        return false;
    const std::string folder = isRedirected() ? userRuntimeFolder() : std::string(kRootSessionRuntimeFolder);
    // The parent is made 0755 before the folder itself is made 0700; e.g. /run/user/0 has the
    // parent /run/user.
    const std::string parent = folder.substr(0, folder.rfind('/'));
    if (!ensureFolder(parent, 0755) || !ensureFolder(folder, 0700))
        return false;
    struct stat st {};
    // ensureFolder accepts any folder that already exists, so lstat makes sure it is a real folder
    // (not a symlink) owned by root.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0)
        return false;
    // A folder that already existed with other permissions is tightened to 0700 before the
    // variable points at it.
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1) == 0;
}

bool SystemRoot::ensureFolder(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    if (folderExists(path))
        return true;
    size_t slash = path.find_last_of('/');
    // Each missing parent is made first, with the same mode; the recursion stops at the leading
    // slash of an absolute path.
    if (slash != std::string::npos && slash > 0 && !ensureFolder(path.substr(0, slash), mode))
        return false;
    if (::mkdir(path.c_str(), mode) != 0) {
        // EEXIST covers another process making the folder between the check and mkdir; that
        // folder's mode is left as it is.
        if (errno != EEXIST)
            return false;
    } else if (::chmod(path.c_str(), mode) != 0) {
        // The process's umask cut the mode: a shared folder (01777) would refuse other users.
        return false;
    }
    // The final check also fails when EEXIST came from something at that path that is not a
    // folder.
    return folderExists(path);
}

} // namespace vmq
