#pragma once

#include <chrono>
#include <utility>

namespace vmqtest {

// What a test does between two looks at what it waits for: in a test with a Qt application it
// runs that thread's events (signals, timers, sockets), elsewhere it sleeps a moment. The test's
// main defines it (WaitUntil.cpp, WaitUntilQt.cpp).
void betweenLooks();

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
