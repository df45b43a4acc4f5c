#pragma once

// The main-window operations a remote client reaches. They run on the user-interface thread,
// handed over by the connection threads (RemoteHandOver).

#include "core/SecureString.h"

#include <string>
#include <vector>

namespace vmq {

class RemoteOperations {
public:
    virtual ~RemoteOperations() = default;

    virtual std::string ListFavouritesText() = 0;
    virtual std::string ListOpenDrivesText() = 0;
    virtual bool RemoteCloseDrive(const std::string& letter, bool forced, std::string& text) = 0;
    virtual bool RemoteOpenDrive(const std::string& path, const SecureString& password, bool readOnly,
        const std::string& letter, std::string& text) = 0;
    // The files found, in the wire's letter form; empty when none or the folder is no folder of
    // an open drive.
    virtual std::vector<std::string> FindFiles(const std::string& letter, const std::string& folder,
        const std::string& masks, bool recursive) = 0;
    // The mount point of the drive open under that letter; empty when no slot holds it.
    virtual std::string OpenDriveRoot(char letter) = 0;
    // One line of the tab's log.
    virtual void LogToMemo(const std::string& text) = 0;
};

} // namespace vmq
