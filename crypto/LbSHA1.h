#pragma once

// TLbSHA1: SHA-1 of buffers, texts, streams and files of any size.
//   TLbSHA1 sha;
//   sha.HashStream(file);          // from the stream's current position to its end
//   std::uint8_t digest[20];
//   sha.GetDigest(digest);
// HashFile throws std::runtime_error when the file cannot be opened.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QIODevice;

namespace vmq {

class TLbSHA1 {
public:
    static constexpr int kDigestSize = 20;
    static constexpr int kReadBufferSize = 1024;

    TLbSHA1() = default;
    virtual ~TLbSHA1();
    TLbSHA1(const TLbSHA1&) = delete;
    TLbSHA1& operator=(const TLbSHA1&) = delete;

    static std::string Version() { return "2.07"; }

    virtual void HashBuffer(const void* data, size_t size);
    virtual void HashFile(const std::string& fileName);
    // Reads chunks of up to 1024 bytes until a read returns 0 or less.
    virtual void HashStream(QIODevice& stream);
    virtual void HashString(std::string_view text);

    void GetDigest(std::uint8_t* out) const;

private:
    std::uint8_t m_buffer[kReadBufferSize] = {};
    std::uint8_t m_digest[kDigestSize] = {};
};

} // namespace vmq
