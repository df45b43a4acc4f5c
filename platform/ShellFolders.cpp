/*
 * Maps a shell folder identifier to a SystemRoot path and creates that folder when it is missing.
 * An unknown identifier, or a folder that cannot be made, gives an empty string.
 */
#include "platform/ShellFolders.h"

#include "platform/SystemRoot.h"

namespace vmq {

std::string ShellFolders::folderPath(int csidl)
{
    std::string path;
    // Shared folders default to 0755; the two application data folders are made private (0700).
    mode_t mode = 0755;
    switch (csidl) {
    case Desktop:
    case DesktopDirectory:
        path = SystemRoot::desktopFolder();
        break;
    case Personal:
        path = SystemRoot::documentsFolder();
        break;
    case CommonDesktopDirectory:
        // The common desktop sits under common application data, e.g. <root>/ProgramData/Desktop.
        path = SystemRoot::commonAppDataFolder() + "/Desktop";
        break;
    case AppData:
        path = SystemRoot::configFolder();
        mode = 0700;
        break;
    case LocalAppData:
        path = SystemRoot::dataFolder();
        mode = 0700;
        break;
    case CommonAppData:
        path = SystemRoot::commonAppDataFolder();
        break;
    case Windows:
        path = SystemRoot::root();
        break;
    case System:
        path = SystemRoot::systemFolder();
        break;
    default:
        return std::string();
    }
    // The mode applies only to folders created here; an existing folder keeps its permissions.
    if (!SystemRoot::ensureFolder(path, mode))
        return std::string();
    return path;
}

std::string ShellFolders::tempFolder()
{
    // Under a system root this is <root>/tmp, made sticky and writable for everyone (01777) like a
    // real /tmp.
    std::string t = SystemRoot::tempFolder();
    // Under a system root the temporary folder is the root's own; the real /tmp is never made.
    if (!SystemRoot::ensureFolder(t, SystemRoot::isRedirected() ? 01777 : 0755))
        return std::string();
    return t;
}

} // namespace vmq
