/*
 * Each command's Synchronize wraps its RemoteOperations call in handOver.Run and captures its own
 * fields by reference, so the call reads and fills them while the connection thread waits. The
 * result lands in the same object's text, list or root field, and Synchronize returns whatever Run
 * returns. LogToMemo instead uses Post and does not wait.
 */
#include "mainwindow/remote/RemoteSyncs.h"

#include "core/WipeHelpers.h"
#include "mainwindow/remote/RemoteHandOver.h"
#include "mainwindow/remote/RemoteOperations.h"

namespace vmq {

bool TCommandFavsSync::Synchronize(RemoteHandOver& handOver, RemoteOperations& operations)
{
    return handOver.Run([&] { text = operations.ListFavouritesText(); });
}

bool TCommandOpensSync::Synchronize(RemoteHandOver& handOver, RemoteOperations& operations)
{
    return handOver.Run([&] { text = operations.ListOpenDrivesText(); });
}

bool TCommandCloseDriveSync::Synchronize(RemoteHandOver& handOver, RemoteOperations& operations)
{
    return handOver.Run([&] { operations.RemoteCloseDrive(letter, forced, text); });
}

bool TCommandOpenDriveSync::Synchronize(RemoteHandOver& handOver, RemoteOperations& operations)
{
    const bool ran = handOver.Run([&] {
        operations.RemoteOpenDrive(path, password, readOnly, letter, text);
        // Wiped inside the operation as well, so the password is cleared as soon as the call
        // returns, before the waiting connection thread resumes.
        WipeStringWithMarker(password);
    });
    // A cancelled hand-over never ran; its password goes all the same.
    WipeStringWithMarker(password);
    return ran;
}

bool TCommandFindFileDriveSync::Synchronize(RemoteHandOver& handOver, RemoteOperations& operations)
{
    return handOver.Run([&] { list = operations.FindFiles(letter, folder, masks, recursive); });
}

bool TCommandDriveRootSync::Synchronize(RemoteHandOver& handOver, RemoteOperations& operations)
{
    return handOver.Run([&] { root = operations.OpenDriveRoot(letter); });
}

void LogToMemo(RemoteHandOver& handOver, RemoteOperations& operations, const std::string& text)
{
    // Text is captured by value because Post does not wait and the caller's string may be gone
    // when the lambda runs; operations is captured by reference and must outlive the posted call.
    handOver.Post([&operations, text] { operations.LogToMemo(text); });
}

} // namespace vmq
