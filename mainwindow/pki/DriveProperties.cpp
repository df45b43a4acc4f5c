#include "mainwindow/pki/DriveProperties.h"

#include "core/VMQEngine.h"

#include <openssl/crypto.h>

#include <array>

namespace vmq {

int32_t DriveProperties::FindVolume(const std::string& file, int64_t& offset, int32_t& version) const
{
    offset = 0;
    version = 0;
    if (!m_engine.VMQTryFindVolumeOffset)
        return -1;
    return m_engine.VMQTryFindVolumeOffset(file.c_str(), &offset, &version);
}

bool DriveProperties::Read(const std::string& file, const char* name, int64_t offset, std::string& bytes) const
{
    bytes.clear();
    if (!m_engine.VMQGetNamedPropertyWithOffset)
        return false;
    std::array<char, kBufferSize> buffer {};
    int32_t size = kBufferSize;
    const int32_t result = m_engine.VMQGetNamedPropertyWithOffset(file.c_str(), name, buffer.data(), &size, offset);
    const bool ok = result == 0 && size > 0 && size <= kBufferSize;
    if (ok)
        bytes.assign(buffer.data(), static_cast<size_t>(size));
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return ok;
}

int32_t DriveProperties::Write(const std::string& file, const char* name, std::string_view bytes, int64_t offset) const
{
    if (bytes.size() > static_cast<size_t>(kBufferSize))
        return kNoRoom;
    if (!m_engine.VMQSetNamedPropertyWithOffset)
        return -1;
    int32_t size = static_cast<int32_t>(bytes.size());
    return m_engine.VMQSetNamedPropertyWithOffset(file.c_str(), name, bytes.data(), &size, offset);
}

int32_t DriveProperties::Delete(const std::string& file, const char* name, int64_t offset) const
{
    if (!m_engine.VMQDeleteNamedPropertyWithOffset)
        return -1;
    return m_engine.VMQDeleteNamedPropertyWithOffset(file.c_str(), name, offset);
}

int32_t DriveProperties::PasswordKind(const std::string& file, const char* engineKey, int64_t offset) const
{
    if (!m_engine.GetPasswordKindWithOffset)
        return -1;
    return m_engine.GetPasswordKindWithOffset(file.c_str(), engineKey, offset);
}

} // namespace vmq
