// drive_bench_passthrough <image> <folder>: serves one image file unchanged as the file "volume"
// of a FUSE file system at <folder>, with the request sizes, threads and mount options of the
// engine's volume view. The benchmark measures the engine against it, so it does the least a
// FUSE server can: read into a buffer and reply, write straight from the request.
#define FUSE_USE_VERSION 314
#include <fuse3/fuse_lowlevel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "outside/engine/daemon/SessionWorkers.h"
#include "outside/engine/daemon/ViewTuning.h"

namespace {

// The root is FUSE_ROOT_ID; the only other node, the file "volume", gets inode 2.
constexpr fuse_ino_t kVolumeIno = 2;

// Set once in main before the session starts, then only read by the worker threads.
struct Server {
    int fd = -1;
    off_t size = 0;
};

// The user data is the Server that main passed to fuse_session_new.
Server& server(fuse_req_t req) { return *static_cast<Server*>(fuse_req_userdata(req)); }

// Any inode other than the root is described as the volume file. Owner and group are the server's
// effective ids; the size is the one found at start.
void fillStat(const Server& s, fuse_ino_t ino, struct stat& st)
{
    std::memset(&st, 0, sizeof st);
    st.st_ino = ino;
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
    if (ino == FUSE_ROOT_ID) {
        st.st_mode = S_IFDIR | 0700;
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | 0600;
        st.st_nlink = 1;
        st.st_size = s.size;
    }
}

void opInit(void*, fuse_conn_info* conn) { vmqe::viewtuning::tuneConnection(conn); }

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    if (parent != FUSE_ROOT_ID || std::strcmp(name, "volume") != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param e {};
    e.ino = kVolumeIno;
    // The attributes never change while serving, so the kernel may cache the name and attributes
    // for an hour.
    e.attr_timeout = e.entry_timeout = 3600;
    fillStat(server(req), kVolumeIno, e.attr);
    fuse_reply_entry(req, &e);
}

void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
{
    if (ino != FUSE_ROOT_ID && ino != kVolumeIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    fillStat(server(req), ino, st);
    fuse_reply_attr(req, &st, 3600);
}

void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    if (ino != kVolumeIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    // With direct_io the kernel bypasses its page cache for this file, so every read and write
    // reaches this server.
    fi->direct_io = 1;
    fuse_reply_open(req, fi);
}

// Each worker thread has its own buffer, grown to the largest request it has seen and then reused.
// A new allocation happens only when a larger size arrives.
uint8_t* scratch(size_t bytes)
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local size_t capacity = 0;
    if (capacity < bytes) {
        buffer.reset(new uint8_t[bytes]);
        capacity = bytes;
    }
    return buffer.get();
}

void opRead(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info*)
{
    uint8_t* buf = scratch(size);
    // A short read at the end of the image is replied with the fewer bytes actually read.
    ssize_t n = ::pread(server(req).fd, buf, size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_buf(req, reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

void opWrite(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off, fuse_file_info*)
{
    ssize_t n = ::pwrite(server(req).fd, buf, size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_write(req, static_cast<size_t>(n));
}

void opFsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*)
{
    // Any fdatasync failure is reported to the caller as EIO.
    fuse_reply_err(req, ::fdatasync(server(req).fd) == 0 ? 0 : EIO);
}

// There is nothing per open to flush or release: the one descriptor stays open for the whole
// session.
void opFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }
void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image> <folder>\n", argv[0]);
        return 2;
    }
    Server s;
    s.fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (s.fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // lseek to the end gives the image size, which is fixed for the run.
    s.size = ::lseek(s.fd, 0, SEEK_END);

    fuse_lowlevel_ops ops {};
    ops.init = opInit;
    ops.lookup = opLookup;
    ops.getattr = opGetattr;
    ops.open = opOpen;
    ops.read = opRead;
    ops.write = opWrite;
    ops.fsync = opFsync;
    ops.flush = opFlush;
    ops.release = opRelease;

    // FUSE expects a program name first, followed by the engine view's mount options.
    std::vector<std::string> arguments = {argv[0]};
    for (auto& a : vmqe::viewtuning::mountArguments("vmqe-passthrough"))
        arguments.push_back(a);
    std::vector<char*> raw;
    for (auto& a : arguments)
        raw.push_back(a.data());
    // raw points into the strings in arguments, which must stay alive while fuse_session_new
    // parses them.
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(raw.size()), raw.data());
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, &s);
    fuse_opt_free_args(&args);
    if (!se)
        return 1;
    int rc = 1;
    // Signal handlers are installed before mounting, so a signal ends serve and the code still
    // falls through to unmount.
    if (fuse_set_signal_handlers(se) == 0 && fuse_session_mount(se, argv[2]) == 0) {
        vmqe::SessionWorkers workers(se);
        // Serves with the same thread limit as the engine's view, which keeps the comparison fair.
        rc = workers.serve(vmqe::viewtuning::kMaxThreads) == 0 ? 0 : 1;
        fuse_session_unmount(se);
    }
    // Handlers are removed before the session is destroyed, and the image is closed last.
    fuse_remove_signal_handlers(se);
    fuse_session_destroy(se);
    ::close(s.fd);
    return rc;
}
