/*
 * Forwards each request to the drive engine: FindVolume locates a drive's volume offset and
 * version, and Read, Write and Delete act on one named header property at that offset. Read also
 * treats an empty value as missing, and Write refuses an oversized value before the engine is
 * asked.
 */
#include "mainwindow/pki/DriveProperties.h"

#include "mainwindow/drives/DriveEngine.h"

namespace vmq {

int32_t DriveProperties::FindVolume(const std::string& file, int64_t& offset, int32_t& version) const
{
    // Both outputs start at zero, so a caller never sees an earlier call's offset or version.
    offset = 0;
    version = 0;
    return m_engine.TryFindVolumeOffset(file, offset, version);
}

bool DriveProperties::Read(const std::string& file, const char* name, int64_t offset, std::string& bytes) const
{
    // Success needs both a zero engine result and at least one byte; an empty property reads as
    // missing.
    return m_engine.GetNamedProperty(file, name, offset, bytes, kBufferSize) == 0 && !bytes.empty();
}

int32_t DriveProperties::Write(const std::string& file, const char* name, std::string_view bytes, int64_t offset) const
{
    // The limit matches the buffer Read hands to the engine, so whatever is stored within it can
    // be read back.
    if (bytes.size() > static_cast<size_t>(kBufferSize))
        return kNoRoom;
    return m_engine.SetNamedProperty(file, name, bytes, offset);
}

int32_t DriveProperties::Delete(const std::string& file, const char* name, int64_t offset) const
{
    return m_engine.DeleteNamedProperty(file, name, offset);
}

int32_t DriveProperties::PasswordKind(const std::string& file, const char* engineKey, int64_t offset) const
{
    return m_engine.PasswordKind(file, engineKey, offset);
}

} // namespace vmq
