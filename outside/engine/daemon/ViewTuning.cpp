#define FUSE_USE_VERSION 314
#include "outside/engine/daemon/ViewTuning.h"

#include <fuse3/fuse_lowlevel.h>

namespace vmqe::viewtuning {

void tuneConnection(fuse_conn_info* conn)
{
    conn->max_write = kMaxRequest;
    conn->max_readahead = kMaxRequest;
    // The kernel keeps at most this many read-ahead and write-back requests in flight; each worker
    // waits for the disk with its own, so every worker should have one.
    conn->max_background = kMaxThreads;
    conn->congestion_threshold = kMaxThreads * 3 / 4;
}

std::vector<std::string> mountArguments(const std::string& fsName)
{
    // The view holds one file of the daemon's own: nothing in it may act as a device or raise rights.
    return {"-o", "fsname=" + fsName + ",subtype=vmqe,nosuid,nodev"};
}

} // namespace vmqe::viewtuning
