#include "outside/engine/daemon/SystemDriveMounter.h"

#include <sys/stat.h>
#include <unistd.h>

#include "outside/engine/container/ResultCodes.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "outside/engine/daemon/FileSystemMount.h"
#include "outside/engine/daemon/VolumeView.h"

namespace vmqe {

std::unique_ptr<DriveView> SystemDriveMounter::makeView(int containerFd, OpenedVolume volume, bool readOnly)
{
    return std::make_unique<VolumeView>(containerFd, std::move(volume), readOnly);
}

int SystemDriveMounter::mountFileSystem(DriveView& view, const std::string& staging, const std::string& mountPoint,
                                        uid_t owner, gid_t group, std::unique_ptr<DriveFileSystem>& fileSystem)
{
    // The table hands back only views made here; anything else is not mounted.
    auto* volume = dynamic_cast<VolumeView*>(&view);
    if (!volume)
        return rc::OsError;
    const FileSystemKind kind = detectFileSystem(*volume);
    if (kind == FileSystemKind::Unknown)
        return rc::BadFormat;
    // A mount point only in a folder nobody else may change (a per-user daemon without a session),
    // inside the owner's own folder, which nobody else may enter.
    std::string error;
    if (!paths::ensureUserDrivesFolder(owner, group, error))
        return rc::OsError;
    ::mkdir(mountPoint.c_str(), 0700);
    // Mounted first where only root can reach it, next to the view, and moved to the mount point
    // once its root folder is the owner's alone.
    auto mount = std::make_unique<FileSystemMount>();
    const bool mounted = mount->mount(*volume, kind, staging, mountPoint, owner, group, error);
    const bool refused = mount->refused();
    fileSystem = std::move(mount);
    if (!mounted) {
        ::rmdir(mountPoint.c_str());
        return refused ? rc::MountFailed : rc::OsError;
    }
    return rc::Ok;
}

} // namespace vmqe
