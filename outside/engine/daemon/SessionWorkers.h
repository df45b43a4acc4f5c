#pragma once

#include <atomic>

struct fuse_session;

namespace vmqe {

// Serves a FUSE session on a fixed pool of workers. Each worker waits for the device in an epoll
// set of its own, in which the device is registered exclusively: the kernel hands a request to
// the first idle worker in the order the workers started, so light work stays on the same few
// threads, and parallel requests still find a worker each. libfuse's own loop hands a request
// to the worker idle longest and ends and starts workers as the load changes; under flushed
// small files (each request waiting for the one before) that was measurably slower.
class SessionWorkers {
public:
    explicit SessionWorkers(fuse_session* se);
    ~SessionWorkers();
    SessionWorkers(const SessionWorkers&) = delete;
    SessionWorkers& operator=(const SessionWorkers&) = delete;

    // False when the descriptor that stops the workers could not be had: serve() would not serve.
    bool ready() const { return m_ended >= 0; }
    // Serves on `threads` workers, the calling thread among them, until the session ends (an
    // unmount, a signal that libfuse's handlers turn into an exit) or stop() is called.
    // 0, or the errno that ended the service (also told on stderr).
    int serve(unsigned threads);
    // Ends the session and wakes every worker, from any thread: serve() returns once the
    // requests under way are answered. Before the session's device is closed (its unmount),
    // which would leave waiting workers asleep.
    void stop();
    // Ends the workers but not the session: what arrives from then on waits for drain(). For a
    // session that has next to nothing left to answer (a revoked drive's), which then holds no
    // thread. Returns once the workers have ended; serve() returns then.
    void park();
    // Answers the requests waiting now on the calling thread, without blocking; false once the
    // session has ended.
    bool drain();

private:
    void work();
    void fail(int error, const char* what);
    void wakeAll();

    fuse_session* m_se;
    int m_device;
    int m_ended; // an eventfd, readable once the service ends: it wakes every waiting worker
    std::atomic<int> m_failure {0};
    std::atomic<bool> m_parked {false};
};

} // namespace vmqe
