#define FUSE_USE_VERSION 314
#include <gtest/gtest.h>

#include <fuse3/fuse_lowlevel.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/MachineNeeds.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"
#include "outside/engine/daemon/SessionWorkers.h"

namespace {

using namespace std::chrono_literals;

// A file system of one file "f" whose reads are answered only once `expected` of them have
// arrived (or fail after a few seconds): it serves them only if that many workers take requests at
// once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int expected = 0;
};

Gate& gateOf(fuse_req_t req) { return *static_cast<Gate*>(fuse_req_userdata(req)); }

void fill(struct stat& st, fuse_ino_t ino)
{
    st = {};
    st.st_ino = ino;
    st.st_mode = ino == 1 ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_nlink = 1;
    st.st_size = ino == 1 ? 0 : 4096;
}

fuse_lowlevel_ops gateOperations()
{
    fuse_lowlevel_ops ops {};
    ops.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
        if (parent != 1 || std::strcmp(name, "f") != 0) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        fuse_entry_param e {};
        e.ino = 2;
        fill(e.attr, 2);
        fuse_reply_entry(req, &e);
    };
    ops.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
        struct stat st;
        fill(st, ino);
        fuse_reply_attr(req, &st, 0);
    };
    ops.open = [](fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
        fi->direct_io = 1; // every read reaches the server
        fuse_reply_open(req, fi);
    };
    ops.read = [](fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info*) {
        Gate& gate = gateOf(req);
        std::unique_lock lock(gate.mutex);
        ++gate.arrived;
        gate.changed.notify_all();
        const bool all = gate.changed.wait_for(lock, 5s, [&] { return gate.arrived >= gate.expected; });
        lock.unlock();
        if (!all) {
            fuse_reply_err(req, ETIMEDOUT);
            return;
        }
        std::vector<char> data(size, 'g');
        fuse_reply_buf(req, data.data(), data.size());
    };
    return ops;
}

class SessionWorkersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Fuse);
        folder = root.sub("gate");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        static const fuse_lowlevel_ops ops = gateOperations();
        char name[] = "vmqe-gate";
        char* argv[] = {name};
        fuse_args args = FUSE_ARGS_INIT(1, argv);
        se = fuse_session_new(&args, &ops, sizeof ops, &gate);
        fuse_opt_free_args(&args);
        ASSERT_NE(se, nullptr);
        ASSERT_EQ(fuse_session_mount(se, folder.c_str()), 0);
        mounted = true;
    }
    void TearDown() override
    {
        if (workers)
            workers->stop();
        if (serving.valid() && serving.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the workers went on after stop()";
            ::umount2(folder.c_str(), MNT_DETACH); // the kernel's end of the session wakes them
        }
        if (se && mounted)
            fuse_session_unmount(se);
        if (se)
            fuse_session_destroy(se);
    }
    // Starts serving on `threads` workers; the serving thread's id lands in `server`.
    void serve(unsigned threads)
    {
        std::promise<pthread_t> started;
        auto id = started.get_future();
        workers = std::make_unique<vmqe::SessionWorkers>(se);
        serving = std::async(std::launch::async, [this, threads, &started] {
            started.set_value(pthread_self());
            return workers->serve(threads);
        });
        server = id.get();
    }
    // Reads the file from `readers` threads at once: how many got its bytes.
    int readAtOnce(int readers)
    {
        std::vector<std::future<bool>> reads;
        for (int i = 0; i < readers; ++i)
            reads.push_back(std::async(std::launch::async, [this] {
                const int fd = ::open((folder + "/f").c_str(), O_RDONLY | O_CLOEXEC);
                char buf[4096];
                const bool ok = fd >= 0 && ::pread(fd, buf, sizeof buf, 0) == static_cast<ssize_t>(sizeof buf);
                if (fd >= 0)
                    ::close(fd);
                return ok;
            }));
        int served = 0;
        for (auto& r : reads)
            served += r.get() ? 1 : 0;
        return served;
    }

    vmqtest::TempSystemRoot root;
    std::string folder;
    Gate gate;
    fuse_session* se = nullptr;
    bool mounted = false;
    std::unique_ptr<vmqe::SessionWorkers> workers;
    std::future<int> serving;
    pthread_t server {};
};

// Requests that wait for each other are served at once, one worker each, up to the pool's size.
TEST_F(SessionWorkersTest, ParallelRequestsFindAWorkerEach)
{
    serve(4);
    gate.expected = 4;
    EXPECT_EQ(readAtOnce(4), 4) << "four waiting reads were not served by four workers";
}

// The service ends by stop() (TearDown checks that every worker ended with it) or by a signal
// that libfuse's handler turns into an exit: then every worker ends without any request.
TEST_F(SessionWorkersTest, ASignalThatEndsTheSessionEndsEveryWorker)
{
    ASSERT_EQ(fuse_set_signal_handlers(se), 0);
    serve(4);
    gate.expected = 1;
    EXPECT_EQ(readAtOnce(1), 1);
    // The signal may come before the workers wait for it: sent again until the session ends.
    vmqtest::waitUntil([&] {
        if (serving.wait_for(0s) == std::future_status::ready)
            return true;
        ::pthread_kill(server, SIGTERM);
        return false;
    }, 2s);
    ASSERT_EQ(serving.wait_for(5s), std::future_status::ready) << "a worker went on after the session ended";
    EXPECT_EQ(serving.get(), 0);
    fuse_remove_signal_handlers(se);
}

} // namespace
