#pragma once

#include <string>
#include <sys/types.h>

namespace vmqe {

// The engine's view of the system root. The engine ships on its own, so it works these paths out
// itself, by the same rules as the main program: everything follows VMQ_SYSTEM_ROOT when set.
namespace paths {

std::string systemRoot();
std::string engineFolder();                 // <root>/engine: the engine's own files
std::string dosDevicesFolder();             // <root>/dosdevices
std::string letterLink(char letter);        // <root>/dosdevices/<l>:
std::string machineRuntime();               // <root>/run, /run/vmquor, $XDG_RUNTIME_DIR/vmquor
std::string driveMountPoint(char letter);   // <machine runtime>/drives/<L>
std::string userRuntime();                  // <root>/run/user/<uid> or $XDG_RUNTIME_DIR/vmquor
std::string machineSocketFolder();          // <machine runtime>/engine
std::string userSocketFolder();             // <user runtime>/engine
std::string machineSocket();
std::string userSocket();

// Creates `path` and its missing parents with `mode`.
bool ensureFolder(const std::string& path, mode_t mode);

} // namespace paths
} // namespace vmqe
