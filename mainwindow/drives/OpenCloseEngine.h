#pragma once

#include <cstdint>
#include <string>

namespace vmq {

// The engine exports that opening and closing a drive call, with the argument order of the
// engine's export table. The key arrives as the text the engine receives (made at the key
// boundary), so a recording fake sees exactly what the engine would.
class OpenCloseEngine {
public:
    virtual ~OpenCloseEngine() = default;

    // VMQTryFindVolumeOffset: 0 = a drive was found; offset and format version are written.
    virtual int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) = 0;
    // VMQIsDevicePresent, low byte tested.
    virtual bool IsDevicePresent(const std::string& path) = 0;
    // KalvoMountWithOffsetFixed when fixed, else KalvoMountWithOffset.
    virtual int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file,
        int32_t& cacheFlag, int32_t& readOnlyFlag, const char* engineKey) = 0;
    // UnMount(letter, &force).
    virtual int32_t UnMount(const std::string& letter, int32_t& force) = 0;
};

} // namespace vmq
