#include "mainwindow/events/IdleWatch.h"

#include <chrono>

namespace vmq {

IdleWatch::IdleWatch(Clock clock)
    : m_clock(std::move(clock))
{
    m_lastActivity = now();
}

int64_t IdleWatch::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IdleWatch::Expired(int minutes)
{
    const int64_t elapsedSeconds = (now() - m_lastActivity) / 1000;
    if (elapsedSeconds <= int64_t(minutes) * 60)
        return false;
    m_lastActivity = now();
    return true;
}

} // namespace vmq
