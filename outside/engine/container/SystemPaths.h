#pragma once

// Where the machine-wide and per-user folders lie. VMQ_SYSTEM_ROOT moves all of them, so tests and
// portable use never touch the machine's real state.

#include <string>

namespace vmqe {

class SystemPaths {
public:
    static std::string root();            // the system root
    static std::string engineDir();       // the engine's own files
    static std::string diskCatalogue();   // one image file per disk
    static std::string dosDevices();      // drive letters: "<l>:" links to mount points
    static std::string machineRuntime();  // sockets and mount points of the machine
    static std::string userRuntime();     // the calling user's runtime folder
    static std::string tempDir();
};

} // namespace vmqe
