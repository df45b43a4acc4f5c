/*
 * Adapts the bound engine's open and close exports to OpenCloseEngine by calling its function
 * pointers directly, with no loaded or null checks. The referenced engine must therefore outlive
 * this object and have these four exports bound.
 */
#pragma once

#include "core/VMQEngine.h"
#include "mainwindow/drives/OpenCloseEngine.h"

namespace vmq {

// Opening and closing through the bound engine library's export pointers.
class BoundEngineOpenClose : public OpenCloseEngine {
public:
    explicit BoundEngineOpenClose(TVMQEngine& engine) : m_engine(engine) { }

    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override
    {
        return m_engine.VMQTryFindVolumeOffset(path.c_str(), &offset, &version);
    }
    bool IsDevicePresent(const std::string& path) override
    {
        // Only the low byte of the answer decides presence.
        return (m_engine.VMQIsDevicePresent(path.c_str()) & 0xFF) != 0;
    }
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file,
        int32_t& cacheFlag, int32_t& readOnlyFlag, const char* engineKey) override
    {
        // Both mount exports have the TKalvoMountWithOffset type, so one call serves the fixed and
        // the normal variant.
        const TKalvoMountWithOffset mount = fixed ? m_engine.KalvoMountWithOffsetFixed : m_engine.KalvoMountWithOffset;
        return mount(offset, letter.c_str(), file.c_str(), &cacheFlag, &readOnlyFlag, engineKey);
    }
    int32_t UnMount(const std::string& letter, int32_t& force) override
    {
        return m_engine.UnMount(letter.c_str(), &force);
    }

private:
    TVMQEngine& m_engine;
};

} // namespace vmq
