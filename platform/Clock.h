#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vmq {

// Time as code that waits and polls sees it: a steady millisecond count and a sleep. Code that
// waits takes a Clock&, so a test runs its waits at once and reads what was waited.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
    static Clock& system();
};

// A clock that only moves when slept on; it records each sleep. `onSleep` may change the
// world between two looks (a service that reaches its next checkpoint).
class ManualClock : public Clock {
public:
    int64_t nowMs() override { return m_now; }
    void sleepMs(int ms) override
    {
        m_sleeps.push_back(ms);
        m_now += ms;
        if (onSleep)
            onSleep(m_now);
    }
    void advance(int64_t ms) { m_now += ms; }
    const std::vector<int>& sleeps() const { return m_sleeps; }
    int64_t slept() const
    {
        int64_t total = 0;
        for (int s : m_sleeps)
            total += s;
        return total;
    }
    std::function<void(int64_t)> onSleep;

private:
    int64_t m_now = 1000000;
    std::vector<int> m_sleeps;
};

} // namespace vmq
