#pragma once

// The hand-overs of one command each: a connection thread fills the fields, the operation runs on
// the user-interface thread, the thread waits for it. Synchronize() is false when the servers
// stopped before the operation ran.

#include "core/SecureString.h"

#include <string>
#include <vector>

namespace vmq {

class RemoteHandOver;
class RemoteOperations;

struct TCommandFavsSync {
    std::string text;
    bool Synchronize(RemoteHandOver& handOver, RemoteOperations& operations);
};

struct TCommandOpensSync {
    std::string text;
    bool Synchronize(RemoteHandOver& handOver, RemoteOperations& operations);
};

struct TCommandCloseDriveSync {
    std::string letter;
    bool forced = false;
    std::string text;
    bool Synchronize(RemoteHandOver& handOver, RemoteOperations& operations);
};

struct TCommandOpenDriveSync {
    std::string path, letter;
    SecureString password; // wiped right after the call
    bool readOnly = false;
    std::string text;
    bool Synchronize(RemoteHandOver& handOver, RemoteOperations& operations);
};

struct TCommandFindFileDriveSync {
    std::string letter, folder, masks;
    bool recursive = false;
    std::vector<std::string> list;
    bool Synchronize(RemoteHandOver& handOver, RemoteOperations& operations);
};

// The mount point of the drive open under a letter, asked on the user-interface thread.
struct TCommandDriveRootSync {
    char letter = 0;
    std::string root;
    bool Synchronize(RemoteHandOver& handOver, RemoteOperations& operations);
};

// One line for the tab's log, posted without waiting (TIdLogNotify).
void LogToMemo(RemoteHandOver& handOver, RemoteOperations& operations, const std::string& text);

} // namespace vmq
