#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace vmq {

// When the computer counts as unused: the time of the last key or mouse event, against the
// limit in minutes. The clock is milliseconds of a monotonic tick; tests set their own.
class IdleWatch {
public:
    using Clock = std::function<int64_t()>;
    static constexpr int CheckIntervalMs = 5000;

    explicit IdleWatch(Clock clock = {});

    void Activity() { m_lastActivity = now(); }
    // What an idle-time source reports: the last event was this long ago, unless we saw a later one.
    void ActivityAgo(int64_t milliseconds) { m_lastActivity = std::max(m_lastActivity, now() - milliseconds); }
    int64_t LastActivity() const { return m_lastActivity; }
    // True (and the watch starts anew) once more than `minutes` whole minutes have passed.
    bool Expired(int minutes);

private:
    int64_t now() const;
    Clock m_clock;
    int64_t m_lastActivity = 0;
};

} // namespace vmq
