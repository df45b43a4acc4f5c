#pragma once

// The named properties in a drive's header ("sig", "pki"), read, written and deleted through
// the engine at the drive's volume offset.

#include <cstdint>
#include <string>
#include <string_view>

namespace vmq {

class DriveEngine;

class DriveProperties {
public:
    static constexpr int32_t kBufferSize = 2048;
    static constexpr int32_t kOldFormat = 2002;
    static constexpr int32_t kNoRoom = 4001;

    explicit DriveProperties(DriveEngine& engine) : m_engine(engine) { }

    // VMQTryFindVolumeOffset; 0 when a drive was found.
    int32_t FindVolume(const std::string& file, int64_t& offset, int32_t& version) const;
    // The property's bytes; false when it is missing or unreadable.
    bool Read(const std::string& file, const char* name, int64_t offset, std::string& bytes) const;
    // A value that would not fit the read buffer is refused as "no room": it could never be read back.
    int32_t Write(const std::string& file, const char* name, std::string_view bytes, int64_t offset) const;
    int32_t Delete(const std::string& file, const char* name, int64_t offset) const;
    // GetPasswordKindWithOffset over the key as the engine takes it.
    int32_t PasswordKind(const std::string& file, const char* engineKey, int64_t offset) const;

private:
    DriveEngine& m_engine;
};

} // namespace vmq
