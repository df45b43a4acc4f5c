#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>

namespace vmqe {

// The driver's log: one line for each request it refused or that failed (what was asked, by
// which user, for which path, with which result code) and for each connection it turned away.
// Keys never reach it. Lines go to standard error unless a log file is opened.
class DaemonLog {
public:
    DaemonLog() = default;
    ~DaemonLog();
    DaemonLog(const DaemonLog&) = delete;
    DaemonLog& operator=(const DaemonLog&) = delete;

    // Appends to `path` from now on; a link there, or a file of another user, is refused.
    [[nodiscard]] bool open(const std::string& path, std::string& error);

    void request(std::string_view kind, uid_t uid, std::string_view path, int code);
    void note(std::string_view text);

private:
    void line(const std::string& text);

    std::mutex m_mutex;
    int m_fd = 2;
};

} // namespace vmqe
