#pragma once

#include "mainwindow/drives/OpenCloseEngine.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vmq {

// `ProbeVolume`: asks the engine where a drive starts in a file and which format version it
// has, remembering the last answer for five seconds (the open path probes the same file twice).
class VolumeProbe {
public:
    using TickClock = std::function<uint64_t()>; // milliseconds

    explicit VolumeProbe(OpenCloseEngine& engine, TickClock clock = {});

    // Format version, or -1 when the engine finds no drive; offset is -1 before the call.
    int32_t ProbeVolume(const std::string& path, int64_t& offset);

private:
    OpenCloseEngine& m_engine;
    TickClock m_clock;
    std::string m_lastName;
    uint64_t m_lastTick = 0;
    int32_t m_lastResult = -1;
    int64_t m_lastOffset = -1;
    bool m_haveLast = false;
};

} // namespace vmq
