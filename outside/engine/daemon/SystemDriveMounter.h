#pragma once

#include "outside/engine/daemon/DriveMounter.h"

namespace vmqe {

// The daemon's mounter: a VolumeView serves the decrypted volume through FUSE, and a
// FileSystemMount mounts the file system in it at the letter's mount point.
class SystemDriveMounter final : public DriveMounter {
public:
    std::unique_ptr<DriveView> makeView(int containerFd, OpenedVolume volume, bool readOnly) override;
    [[nodiscard]] int mountFileSystem(DriveView& view, const std::string& staging, const std::string& mountPoint,
                                      uid_t owner, gid_t group, std::unique_ptr<DriveFileSystem>& fileSystem) override;
};

} // namespace vmqe
