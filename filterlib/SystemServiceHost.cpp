/*
 * Binds the service host calls to this machine. Every service call reports error 1060 whatever the
 * name, time comes from the monotonic steady clock, and sleeps block the calling thread.
 */
#include "filterlib/SystemServiceHost.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace vmq::filter {

namespace {
constexpr uint32_t kErrorServiceDoesNotExist = 1060;
}

uid_t SystemServiceHost::effectiveUid() { return ::geteuid(); }

uint32_t SystemServiceHost::openService(const char*) { return kErrorServiceDoesNotExist; }
uint32_t SystemServiceHost::startService(const char*) { return kErrorServiceDoesNotExist; }
uint32_t SystemServiceHost::queryStatus(const char*, ServiceProgress*) { return kErrorServiceDoesNotExist; }
uint32_t SystemServiceHost::stopService(const char*) { return kErrorServiceDoesNotExist; }

void SystemServiceHost::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t SystemServiceHost::tickMs()
{
    // Milliseconds since the steady clock's epoch; only differences between two readings carry
    // meaning.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace vmq::filter
