/*
 * Supplies the process-wide clock: steady_clock time in milliseconds, which does not jump when the
 * wall clock is changed, and a real sleep that skips zero or negative durations.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace vmq {

namespace {

class SystemClock : public Clock {
public:
    int64_t nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace vmq
