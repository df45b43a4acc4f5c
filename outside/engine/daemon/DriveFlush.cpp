/*
 * Runs the flushes of a drive being closed and logs each failure, together with the writes the
 * view reports as not stored. The log pointer may be null; results are the same without it. A
 * close runs flushBeforeDetach, then flushAfterDetach, and noteLostWrites only for a forced close
 * whose flushes failed.
 */
#include "outside/engine/daemon/DriveFlush.h"

#include <cerrno>
#include <cstring>

#include "outside/engine/daemon/DaemonLog.h"
#include "outside/engine/daemon/DriveFileSystem.h"
#include "outside/engine/daemon/DriveView.h"

namespace vmqe {

namespace {

void noteFailure(DaemonLog* log, const std::string& drive, const char* step, int error)
{
    if (log)
        log->note("close " + drive + ": " + step + " failed: " + std::strerror(error));
}

void noteUnstored(DaemonLog* log, const std::string& drive, DriveView& view)
{
    if (log)
        log->note("close " + drive + ": writes not stored: " + view.unstoredWrites());
}

} // namespace

bool flushBeforeDetach(const std::string& drive, DriveFileSystem& fileSystem, DriveView& view, DaemonLog* log)
{
    // What the file system writes out goes through the view, which records any write of it that
    // did not reach the container; syncfs itself reports a failed write-back as EIO.
    const int synced = fileSystem.flush();
    int error = 0;
    // The container is flushed even when the file-system flush failed. Only EIO from flush()
    // counts against the result; other errno values are ignored.
    const bool stored = view.flushContainer(error);
    if (!stored) {
        noteFailure(log, drive, "flush before detaching", error);
        noteUnstored(log, drive, view);
    }
    else if (synced == EIO)
        noteFailure(log, drive, "write-back of the file system", synced);
    return stored && synced != EIO;
}

bool flushAfterDetach(const std::string& drive, DriveView& view, DaemonLog* log)
{
    int error = 0;
    // flushContainer also fails for a write that failed after the earlier flush.
    if (view.flushContainer(error))
        return true;
    noteFailure(log, drive, "last flush after detaching", error);
    noteUnstored(log, drive, view);
    return false;
}

void noteLostWrites(const std::string& drive, DriveView& view, DaemonLog* log)
{
    int error = 0;
    // Without a log nothing is flushed or reported here.
    if (log && !view.flushContainer(error))
        log->note("forced close " + drive + ": writes lost, they did not reach the medium: " + view.unstoredWrites());
}

} // namespace vmqe
