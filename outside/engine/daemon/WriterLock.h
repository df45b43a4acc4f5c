#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "outside/engine/container/ContainerLock.h"

namespace vmqe {

// Lets one writer at a time have a container, whatever name it was opened by. Writers exclude
// each other through the engines' lock of the container's identity (ContainerLock), which only
// root and users who may write the container can take and nobody else can plant. Besides, the
// old lock files beside the container (".<name>.lock" of the name used and of its real name, the
// owner's, mode 0600) are taken where they can be, for engines that know only those; a file of
// that name that is not the owner's alone is left as it is. The container's own flock is taken
// too where nobody else holds it, but a holder of it (any reader may be one) stops no writer.
// Where the engines' lock cannot be had, the container's own exclusive flock decides, as before.
class WriterLock {
public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(WriterLock&& other) noexcept;
    WriterLock& operator=(WriterLock&& other) noexcept;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // The old lock files: made where missing (a drive opened for writing), or only taken where
    // they are (a tool's short work on a new container, which would leave them behind).
    enum class OldLockFile { MakeWhenMissing, TakeExisting };
    // `containerFd`: the container `file`, opened for writing for `requester`. 0, or 35 when
    // another writer has the container.
    [[nodiscard]] int take(int containerFd, const std::string& file, uid_t requester,
                           OldLockFile old = OldLockFile::MakeWhenMissing);
    // For a reader of the container: 35 while a writer has it. `holdOpen`: the drive counts as
    // open (header changes wait for it), as the owner's own drives do.
    [[nodiscard]] int share(int containerFd, bool holdOpen);
    // Whether a drive of the container is open (for writing, or for its owner) anywhere else.
    [[nodiscard]] bool openElsewhere();

    static std::string lockFileFor(const std::string& file);

private:
    void release();
    [[nodiscard]] bool takeOldLockFile(const std::string& file, const struct stat& container, uid_t requester, bool make);

    ContainerLock m_identity;
    std::vector<int> m_oldFiles;
};

} // namespace vmqe
