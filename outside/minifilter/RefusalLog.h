#pragma once

// The minifilter's refusals, and the failures a user's request causes, on standard error,
// bounded: each user gets a few lines in a window of time and then one line saying that his
// further refusals go unlogged until the window ends, so a user who floods the port cannot fill
// the service's log. Safe to call from any thread.

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace vmqf {

class RefusalLog {
public:
    static constexpr int kLinesPerWindow = 10;
    static constexpr std::chrono::seconds kWindow { 60 };

    explicit RefusalLog(std::FILE* out = stderr) : m_out(out) { }

    // Writes "VMQuorFlt: <text>" unless `uid` has used up his lines in this window.
    void refused(uid_t uid, const std::string& text);

private:
    struct Window {
        std::chrono::steady_clock::time_point start;
        int lines = 0;
        long unlogged = 0;
    };
    std::FILE* m_out;
    std::mutex m_lock;
    std::map<uid_t, Window> m_windows;
};

} // namespace vmqf
