#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fuse_conn_info;

namespace vmqe::viewtuning {

// How the volume view talks to the kernel: request sizes, worker threads and mount options.
// Kept in one place so that a pass-through server measured beside the view can use the same.

// libfuse 3.14 receives at most 256 pages per request.
constexpr uint32_t kMaxRequest = 1u << 20;
// Read-ahead of the file system on the loop device: a request in flight for every worker.
constexpr uint32_t kReadAhead = 16u << 20;
// Workers serving the view (see SessionWorkers); the kernel keeps as many background requests
// in flight.
constexpr unsigned kMaxThreads = 16;

// Called from the session's init: sizes and capabilities the view asks of the kernel.
void tuneConnection(fuse_conn_info* conn);
// Options for fuse_new / fuse_session_new after the program name.
std::vector<std::string> mountArguments(const std::string& fsName);

} // namespace vmqe::viewtuning
