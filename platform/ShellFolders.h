#pragma once

#include <string>

namespace vmq {

// The shell's folders, by their Windows identifiers, mapped onto the system root's folders:
// roaming application data = the XDG config folder, local application data = the XDG data
// folder, common application data = <root>/ProgramData, the desktop, the documents, the system
// folder (<root>/system32) and the Windows folder (the root). A folder that is asked for is made
// when it is missing, as these always exist on Windows. Unknown identifiers give an empty path.
class ShellFolders {
public:
    enum Csidl {
        Desktop = 0x0000,
        Personal = 0x0005,
        DesktopDirectory = 0x0010,
        CommonDesktopDirectory = 0x0019,
        AppData = 0x001a,
        LocalAppData = 0x001c,
        CommonAppData = 0x0023,
        Windows = 0x0024,
        System = 0x0025,
    };
    static std::string folderPath(int csidl); // no trailing "/"
    static std::string tempFolder();          // made when missing
};

} // namespace vmq
