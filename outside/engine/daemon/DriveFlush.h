#pragma once

#include <string>

namespace vmqe {

class DaemonLog;
class DriveFileSystem;
class DriveView;

// The flushes of a drive being closed. A close whose data did not all reach the container is a
// failed close, never reported as done; each failure is logged.

// Before the file system is detached: writes out what it holds (syncfs), then flushes the
// container (fdatasync). True when everything written reached the container; false when a write
// or a flush failed, and the drive can stay open so that its files can still be copied elsewhere.
[[nodiscard]] bool flushBeforeDetach(const std::string& drive, DriveFileSystem& fileSystem, DriveView& view,
                                     DaemonLog* log);

// After the file system was detached (and its last writes went to the view): the container's last
// flush. False when it, or a write since the flush before, failed.
[[nodiscard]] bool flushAfterDetach(const std::string& drive, DriveView& view, DaemonLog* log);

// A forced close that ends the drive whatever its flushes answered: names on the log what did not
// reach the container and is lost with the drive.
void noteLostWrites(const std::string& drive, DriveView& view, DaemonLog* log);

} // namespace vmqe
