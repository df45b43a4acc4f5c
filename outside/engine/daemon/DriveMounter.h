#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriveFileSystem.h"
#include "outside/engine/daemon/DriveView.h"

namespace vmqe {

// What opening a drive mounts: the view of its decrypted volume, and the file system mounted
// from that view. The drive table decides letters, shares, keys and closes; this does the
// mounting (SystemDriveMounter: VolumeView and FileSystemMount). It is used when a drive is
// opened and closed, never for a read or a write.
class DriveMounter {
public:
    virtual ~DriveMounter() = default;

    // The view of `volume` over the open container `containerFd` (taken over), not yet started.
    virtual std::unique_ptr<DriveView> makeView(int containerFd, OpenedVolume volume, bool readOnly) = 0;
    // Mounts the file system found in the started `view` (one this mounter made) at `mountPoint`
    // for `owner`, by way of `staging`, in a folder of the owner's alone. rc::Ok; rc::BadFormat
    // when no file system is found, rc::MountFailed when it was refused, rc::OsError when a
    // folder, a device or a tool could not be had. `fileSystem` receives the file system
    // whenever one was tried.
    [[nodiscard]] virtual int mountFileSystem(DriveView& view, const std::string& staging, const std::string& mountPoint,
                                              uid_t owner, gid_t group, std::unique_ptr<DriveFileSystem>& fileSystem) = 0;
};

} // namespace vmqe
