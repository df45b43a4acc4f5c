#define FUSE_USE_VERSION 314
#include "outside/engine/daemon/SessionWorkers.h"

#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace vmqe {

SessionWorkers::SessionWorkers(fuse_session* se)
    : m_se(se), m_device(fuse_session_fd(se)), m_ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SessionWorkers::~SessionWorkers()
{
    if (m_ended >= 0)
        ::close(m_ended);
}

void SessionWorkers::fail(int error, const char* what)
{
    std::fprintf(stderr, "drive view: %s: %s\n", what, std::strerror(error));
    int none = 0;
    m_failure.compare_exchange_strong(none, error);
    fuse_session_exit(m_se);
}

void SessionWorkers::wakeAll()
{
    const uint64_t one = 1;
    // An eventfd's write fails only when its counter would overflow, which one per worker cannot.
    if (m_ended >= 0)
        (void)!::write(m_ended, &one, sizeof one);
}

void SessionWorkers::stop()
{
    fuse_session_exit(m_se);
    wakeAll();
}

void SessionWorkers::park()
{
    // The session is not marked ended: a worker that has just taken a request still answers it.
    m_parked = true;
    wakeAll();
}

bool SessionWorkers::drain()
{
    if (fuse_session_exited(m_se))
        return false;
    fuse_buf buf {};
    bool open = true;
    for (;;) {
        const int r = fuse_session_receive_buf(m_se, &buf);
        if (r == -EAGAIN || r == -EINTR)
            break;
        if (r <= 0) {
            open = false;
            break;
        }
        fuse_session_process_buf(m_se, &buf);
    }
    std::free(buf.mem);
    return open;
}

void SessionWorkers::work()
{
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event device {};
    device.events = EPOLLIN | EPOLLEXCLUSIVE;
    epoll_event ended {};
    ended.events = EPOLLIN;
    if (ep < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, m_device, &device) != 0 ||
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_ended, &ended) != 0) {
        fail(errno, "cannot wait for the FUSE device");
    } else {
        fuse_buf buf {};
        while (!fuse_session_exited(m_se) && !m_parked) {
            const int r = fuse_session_receive_buf(m_se, &buf);
            if (r == -EAGAIN) {
                epoll_event got {};
                if (::epoll_wait(ep, &got, 1, -1) < 0 && errno != EINTR)
                    fail(errno, "waiting for the FUSE device failed");
                continue;
            }
            if (r == -EINTR)
                continue;
            if (r < 0)
                fail(-r, "reading the FUSE device failed");
            if (r <= 0)
                break; // 0: the session ended (libfuse marked it exited)
            fuse_session_process_buf(m_se, &buf);
        }
        std::free(buf.mem);
    }
    if (ep >= 0)
        ::close(ep);
    // The others wake and end too; a parked session stays for drain().
    if (m_parked)
        wakeAll();
    else
        stop();
}

int SessionWorkers::serve(unsigned threads)
{
    if (m_ended < 0) {
        fail(errno, "cannot make the workers' stop signal");
        return m_failure;
    }
    // Workers read the device without blocking and wait in their epoll sets instead.
    const int flags = ::fcntl(m_device, F_GETFL);
    if (flags < 0 || ::fcntl(m_device, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail(errno, "cannot prepare the FUSE device");
        return m_failure;
    }
    // As in libfuse's own loop, signals go to the calling thread only: its wait ends with EINTR,
    // it sees the session ended by the handler, and its end wakes the others.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::vector<std::thread> others;
    for (unsigned i = 1; i < std::max(threads, 1u); ++i) {
        try {
            others.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            // Fewer workers serve more slowly, but they serve.
            std::fprintf(stderr, "drive view: only %u of %u workers could be started: %s\n", i, threads, e.what());
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    work();
    for (auto& t : others)
        t.join();
    return m_failure;
}

} // namespace vmqe
