#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>

namespace vmqe {

// What ties the engine that the portable launcher loads for its session to that launcher: the
// engine serves while its launcher runs and ends when it is gone. A hand-over (the launcher starts
// its copy and ends at once) passes the tie to the first other process that asks the engine
// something within kHandOverSeconds. The session's lock file, held for the engine's whole run,
// tells a later launcher whom the engine serves ("<engine pid> <launcher pid>", 0 for the launcher
// while a hand-over is awaited), so that it can end a leftover one.
class LauncherTie {
public:
    static constexpr int kHandOverSeconds = 30;

    LauncherTie() = default;
    ~LauncherTie();
    LauncherTie(const LauncherTie&) = delete;
    LauncherTie& operator=(const LauncherTie&) = delete;

    // Takes the session's lock at `lockFile` and ties the engine to `launcher`; false with `error`
    // when another engine still holds the lock or the launcher has gone already.
    [[nodiscard]] bool tie(pid_t launcher, const std::string& lockFile, std::string& error);
    bool tied() const { return m_lockFd >= 0; }
    // Readable once the launcher has ended; -1 when nothing is to be watched (untied, or a
    // hand-over awaited).
    int launcherFd();
    // The launcher hands the engine to the program it starts next.
    void handOver();
    // A request of process `peer`: after a hand-over, the first other process is the launcher.
    void requestFrom(pid_t peer);
    // The launcher is gone and no copy is awaited any more: the engine closes its drives and ends.
    bool orphaned();

private:
    bool launcherGone();
    void noteInLock();

    std::mutex m_mutex;
    pid_t m_launcher = 0;
    int m_pidFd = -1;
    int m_lockFd = -1;
    bool m_handOver = false;
    std::chrono::steady_clock::time_point m_handOverUntil;
};

} // namespace vmqe
