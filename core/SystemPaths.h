#pragma once

#include <string>

namespace vmq {

// The shell's folders (see platform/ShellFolders.h for where each lies under the system root).
std::string FolderPathByCsidl(int csidl); // empty for an identifier the shell does not know
std::string AppDataFolder();
std::string LocalAppDataFolder();
std::string CommonAppDataFolder();
std::string DesktopFolderPath();

std::string SpecialFolderPath(int csidl);
std::string AppDataPath();
std::string LocalAppDataPath();
std::string SystemFolder();
std::string TempFolder(); // with its trailing "/"
// A new empty file "<prefix>XXXXXX.tmp" in the temporary folder; empty on failure.
std::string MakeTempFileName(const std::string& prefix);

} // namespace vmq
