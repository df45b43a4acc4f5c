/*
 * Wraps the engine's volume search in a one-entry cache: a repeat probe of the same path soon
 * after returns the stored version and offset without asking the engine.
 */
#include "mainwindow/drives/VolumeProbe.h"

#include <chrono>

namespace vmq {

namespace {
uint64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

VolumeProbe::VolumeProbe(OpenCloseEngine& engine, TickClock clock)
    : m_engine(engine)
    , m_clock(clock ? std::move(clock) : TickClock(steadyMilliseconds))
{
}

int32_t VolumeProbe::ProbeVolume(const std::string& path, int64_t& offset)
{
    offset = -1;
    const uint64_t now = m_clock();
    // A miss is cached too: probed at tick 10000, the same path is answered from memory up to tick
    // 14999.
    if (m_haveLast && path == m_lastName && now - m_lastTick <= 4999) {
        offset = m_lastOffset;
        return m_lastResult;
    }
    int32_t version = 0;
    const int32_t rc = m_engine.TryFindVolumeOffset(path, offset, version);
    const int32_t result = rc == 0 ? version : -1;
    m_lastName = path;
    m_lastTick = now;
    m_lastResult = result;
    m_lastOffset = offset;
    m_haveLast = true;
    return result;
}

} // namespace vmq
