/*
 * Rate-limits refusal lines per uid over fixed windows, counting the lines it suppresses and
 * reporting that count when the next window opens.
 */
#include "RefusalLog.h"

namespace vmqf {

void RefusalLog::refused(uid_t uid, const std::string& text)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(m_lock);
    Window& window = m_windows[uid];
    // A new window opens on a uid's first refusal and on the first one after kWindow has passed.
    if (window.lines == 0 || now - window.start >= kWindow) {
        if (window.unlogged)
            std::fprintf(m_out, "VMQuorFlt: %ld refusals for uid %u were not logged\n", window.unlogged,
                         static_cast<unsigned>(uid));
        window = Window { now, 0, 0 };
    }
    if (window.lines < kLinesPerWindow) {
        ++window.lines;
        std::fprintf(m_out, "VMQuorFlt: %s\n", text.c_str());
        // The last allowed line is followed by a notice; the refusals after it are only counted.
        if (window.lines == kLinesPerWindow)
            std::fprintf(m_out, "VMQuorFlt: further refusals for uid %u are not logged for %lld s\n",
                         static_cast<unsigned>(uid), static_cast<long long>(kWindow.count()));
        return;
    }
    ++window.unlogged;
}

} // namespace vmqf
