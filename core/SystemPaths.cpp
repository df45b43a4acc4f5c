/*
 * Maps the program's folder queries onto the shell folder lookup and builds file names in the
 * temporary folder; several functions are plain aliases of others and return the same path.
 */
#include "core/SystemPaths.h"

#include "platform/ShellFolders.h"
#include "platform/SystemRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vmq {

std::string FolderPathByCsidl(int csidl) { return ShellFolders::folderPath(csidl); }
std::string AppDataFolder() { return FolderPathByCsidl(ShellFolders::AppData); }
std::string LocalAppDataFolder() { return FolderPathByCsidl(ShellFolders::LocalAppData); }
std::string CommonAppDataFolder() { return FolderPathByCsidl(ShellFolders::CommonAppData); }
std::string DesktopFolderPath() { return FolderPathByCsidl(ShellFolders::DesktopDirectory); }

std::string SpecialFolderPath(int csidl) { return FolderPathByCsidl(csidl); }
std::string AppDataPath() { return AppDataFolder(); }
std::string LocalAppDataPath() { return LocalAppDataFolder(); }
std::string SystemFolder() { return FolderPathByCsidl(ShellFolders::System); }

std::string TempFolder()
{
    std::string t = ShellFolders::tempFolder();
    // An empty temporary folder is passed on unchanged so callers can test for failure; any other
    // gets a '/' added only when it lacks one.
    if (t.empty())
        return t;
    return t.back() == '/' ? t : t + "/";
}

std::string MakeTempFileName(const std::string& prefix)
{
    const std::string folder = TempFolder();
    // A prefix holding '/' is refused so the new file cannot land outside the temporary folder.
    if (folder.empty() || prefix.find('/') != std::string::npos)
        return std::string();
    std::string pattern = folder + prefix + "XXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps replaces the six X characters ahead of the 4-byte ".tmp" suffix and creates the
    // file exclusively; it is closed at once and left on disk empty, and only its name is
    // returned.
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return std::string();
    ::close(fd);
    return name.data();
}

} // namespace vmq
