#pragma once

// The engine's own lock of one container, found by the container's identity (device and inode of
// the open file, or the device number of a block device), never by the name it was opened by.
// It lives in a folder of the engines': <machine runtime>/locks/<owner uid>/<identity>.lock, the
// folder root's (mode 1733) and the owner's own below it (0711), the file the owner's with read
// and write only for those who may write the container. So only root and users who may write the
// container can take it, and nobody else can plant or replace it. A non-root engine that finds
// no trusted folder there keeps the lock in its own runtime folder instead.
//
// Three ranges of the file are locked (open-file-description locks, released with the
// descriptor): the writer's (held exclusively while a drive is open for writing, and by tools that
// write its data area), the open drive's (held shared by every drive open for its owner or for a
// writer, so that header changes wait until it is closed), and the header's (shared for a header
// read, exclusive for a change, both brief).

#include <sys/types.h>

#include <string>

namespace vmqe {

class ContainerLock {
public:
    enum Range { Writer = 0, Header = 1, Open = 2 };

    ContainerLock() = default;
    ~ContainerLock();
    ContainerLock(ContainerLock&& other) noexcept;
    ContainerLock& operator=(ContainerLock&& other) noexcept;
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;

    // Opens the lock of the container open at `containerFd`. False when this process cannot have
    // it: not a file or device, no trusted place, or the caller may not write the container.
    [[nodiscard]] bool open(int containerFd);
    bool isOpen() const { return m_fd >= 0; }
    // Takes `range` without waiting; false while another holder keeps it.
    [[nodiscard]] bool tryLock(Range range, bool exclusive);
    // As tryLock, trying a few times for a moment: header accesses of others end quickly.
    [[nodiscard]] bool lockBriefly(Range range, bool exclusive);
    void unlock(Range range);
    // Whether somebody else holds `range` (exclusively or shared).
    [[nodiscard]] bool heldElsewhere(Range range) const;

    // The folder of all users' locks; a root process makes it when it is missing.
    static std::string machineFolder();
    // Makes the machine's folder (root only); false with `error` when it is unfit.
    [[nodiscard]] static bool prepareMachineFolder(std::string& error);

private:
    void close();
    int m_fd = -1;
};

} // namespace vmqe
