#pragma once

#include <sys/types.h>

#include <string>

namespace vmqe {

// Lets one writer at a time have a container. Any user who may read a container can take its
// flock, so writers exclude each other through a file beside it (".<name>.lock", the container
// owner's, mode 0600) that every engine locks and no mere reader can open; meanwhile they keep
// the container's own flock shared (exclusive when nobody else holds it), which keeps the
// engine's header writers out. Where no such file can be had (a device, a folder the owner may
// not write, a file of another user in its place), the container's own exclusive flock decides,
// as before. The two ways exclude each other: a writer by the file always holds the
// container's flock, which an exclusive one cannot share.
class WriterLock {
public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(WriterLock&& other) noexcept;
    WriterLock& operator=(WriterLock&& other) noexcept;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // `containerFd`: the container `file`, opened for writing for `requester`. 0, or 35 when
    // another writer has the container.
    [[nodiscard]] int take(int containerFd, const std::string& file, uid_t requester);

    static std::string lockFileFor(const std::string& file);

private:
    void release();

    int m_fd = -1;
};

} // namespace vmqe
