#pragma once

// While it lives, the calling thread looks at files with a peer's rights: his uid and gid as the
// file-system ids and his supplementary groups. These ids are the thread's own when set through
// the system calls themselves, so requests of other users on other threads keep root's rights.
// With a file-system uid other than 0 the kernel also sets aside root's right to pass any folder.

#include "FilterState.h"

#include <sys/types.h>

#include <vector>

namespace vmqf {

class PeerFileIds {
public:
    explicit PeerFileIds(const Peer& peer);
    ~PeerFileIds(); // root's ids and groups come back
    PeerFileIds(const PeerFileIds&) = delete;
    PeerFileIds& operator=(const PeerFileIds&) = delete;

    // False when the peer's ids could not be taken: then the thread's ids are unchanged and
    // nothing may be looked at for him.
    bool taken() const { return m_taken; }

private:
    std::vector<gid_t> m_rootGroups;
    bool m_taken = false;
};

} // namespace vmqf
