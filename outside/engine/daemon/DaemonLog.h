#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vmqe {

// The driver's log: one line for each request it refused or that failed (what was asked, by
// which user, for which path, with which result code) and for each connection it turned away.
// Keys never reach it. Lines go to standard error unless a log file is opened. What users sent
// appears as a bounded excerpt; one user's lines are limited in number for a while, so that no
// user fills the disk or drowns another's lines; the file is moved aside to "<name>.1" when it
// reaches its cap, replacing the older one, so the two together stay bounded.
class DaemonLog {
public:
    static constexpr uint64_t kMaxBytes = 8ull << 20;            // for the file and its older copy each
    static constexpr size_t kLinesPerUser = 30;                  // in each window, the notice included
    static constexpr std::chrono::seconds kWindow {60};
    static constexpr size_t kFieldExcerpt = 160;                 // bytes of a field a request line shows
    static constexpr size_t kNoteExcerpt = 1024;

    explicit DaemonLog(uint64_t maxBytes = kMaxBytes) : m_maxBytes(maxBytes) {}
    ~DaemonLog();
    DaemonLog(const DaemonLog&) = delete;
    DaemonLog& operator=(const DaemonLog&) = delete;

    // Appends to `path` from now on; a link there, or a file of another user, is refused.
    [[nodiscard]] bool open(const std::string& path, std::string& error);

    // A refused or failed request of `uid`: counts against his lines.
    void request(std::string_view kind, uid_t uid, std::string_view path, int code);
    // Something about a request of `uid`: counts against his lines too.
    void note(uid_t uid, std::string_view text);
    void note(std::string_view text);

private:
    struct Quota {
        std::chrono::steady_clock::time_point since;
        size_t lines = 0;
        size_t dropped = 0;
    };
    // Whether a line of `uid` may go in now; writes the notices of a window that ends or fills.
    bool admitLocked(uid_t uid);
    void lineLocked(const std::string& text);
    void rotateLocked();

    std::mutex m_mutex;
    int m_fd = 2;
    std::string m_path;
    uint64_t m_written = 0;
    uint64_t m_maxBytes;
    std::map<uid_t, Quota> m_quota;
};

} // namespace vmqe
