#pragma once

#include <sys/types.h>

#include <vector>

namespace vmqe {

// While it lives, the calling thread of a root daemon touches files as `uid` and `gid` with the
// supplementary `groups`; its own ids come back when it goes. File-system ids and groups are
// per thread when set through the system calls themselves, so other requests are not affected.
class ThreadFileIds {
public:
    ThreadFileIds(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
    ~ThreadFileIds();
    ThreadFileIds(const ThreadFileIds&) = delete;
    ThreadFileIds& operator=(const ThreadFileIds&) = delete;

    // False when the groups could not be set: then nothing was changed.
    bool active() const { return m_active; }

private:
    std::vector<gid_t> m_ownGroups;
    bool m_active = false;
};

} // namespace vmqe
