// Serves a FUSE file system from a thread of the test. Every lookup misses and every inode reports
// as a directory. Each readdir first counts itself in the HeldFolder, then blocks until release(),
// and then replies with an empty listing. The constructor mounts the session and starts the loop;
// the destructor releases, ends and unmounts the session, then joins the loop. Handlers reach the
// object through the session's userdata, and m_mutex with m_changed guards the listing count and
// released flag that the FUSE thread shares with the test thread.
#define FUSE_USE_VERSION 314
#include "HeldFolder.h"

#include <fuse3/fuse_lowlevel.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace vmqtest {

namespace {

// The userdata is the HeldFolder that the constructor passes as the last argument of
// fuse_session_new.
HeldFolder& heldOf(fuse_req_t req) { return *static_cast<HeldFolder*>(fuse_req_userdata(req)); }

fuse_lowlevel_ops heldOperations()
{
    fuse_lowlevel_ops ops {};
    ops.lookup = [](fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, ENOENT); };
    ops.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
        struct stat st {};
        st.st_ino = ino;
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
        fuse_reply_attr(req, &st, 0);
    };
    ops.readdir = [](fuse_req_t req, fuse_ino_t, size_t, off_t, fuse_file_info*) {
        heldOf(req).listingBegins();
        fuse_reply_buf(req, nullptr, 0); // empty, once let go
    };
    return ops;
}

} // namespace

HeldFolder::HeldFolder(const std::string& folder) : m_folder(folder)
{
    std::filesystem::create_directories(folder);
    // Built once, on the first construction, and shared by every instance.
    static const fuse_lowlevel_ops ops = heldOperations();
    char name[] = "vmqtest-held";
    char* argv[] = { name };
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    m_session = fuse_session_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    // When mounting fails the session is destroyed and left null, so mounted() reports false and
    // the destructor skips the FUSE teardown.
    if (m_session && fuse_session_mount(m_session, folder.c_str()) != 0) {
        fuse_session_destroy(m_session);
        m_session = nullptr;
    }
    if (m_session)
        m_loop = std::thread([this] { fuse_session_loop(m_session); });
}

HeldFolder::~HeldFolder()
{
    // Releasing comes first because the loop runs handlers on its own thread. A readdir still
    // waiting in listingBegins would keep the join below from returning.
    release();
    if (!m_session)
        return;
    fuse_session_exit(m_session);
    // The end of the kernel's side wakes the loop from its read.
    fuse_session_unmount(m_session);
    ::umount2(m_folder.c_str(), MNT_DETACH);
    if (m_loop.joinable())
        m_loop.join();
    fuse_session_destroy(m_session);
}

void HeldFolder::listingBegins()
{
    std::unique_lock<std::mutex> hold(m_mutex);
    ++m_listings;
    m_changed.notify_all();
    // Blocks only while m_released is false. Once released, every later listing replies at once.
    m_changed.wait(hold, [this] { return m_released; });
}

bool HeldFolder::waitUntilListed(int seconds)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    // Returns true at once if any listing ever began, because m_listings is never reset.
    return m_changed.wait_for(hold, std::chrono::seconds(seconds), [this] { return m_listings > 0; });
}

void HeldFolder::release()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

} // namespace vmqtest
