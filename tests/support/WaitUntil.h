#pragma once

#include <chrono>
#include <thread>

namespace vmqtest {

// What a test does between two looks at what it waits for: it sleeps a moment, unless its main
// runs a Qt application; that main sets the application thread's events here (WaitUntilQt.h),
// so that signals, timers and sockets get through while a test waits.
inline void (*betweenLooks)() = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };

// Waits until `done` holds, for at most `timeout`; true when it held. The last look comes after
// the time is up, so what happened during the last pause still counts.
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        betweenLooks();
    }
    return true;
}

} // namespace vmqtest
