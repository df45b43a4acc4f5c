#pragma once

// Incremental hash objects and their class descriptors.
//   THash_SHA1 h;  h.Init();  h.Calc(data, n);  h.Done();  h.DigestKey();   // 20 bytes
//   std::string hex = THash_SHA1::Class().CalcString(nullptr, "abc", 16);  // "A9993E36..."
//   THashClassRef c = &THash_SHA1::Class();  auto obj = c->create();
// Digest text forms: 16 upper-case hexadecimal, 64 (and 0, the default) the trimmed Base64 text,
// any other form the raw digest bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace vmq {

class THash;

// What a class reference to a THash descendant gives: its name, digest size and a way to make one.
struct THashClass {
    const char* className;
    int digestSize;
    std::unique_ptr<THash> (*create)();

    int DigestSize() const { return digestSize; }
    // One Init, Calc, Done on a fresh object; copies the digest to `digest` when given and returns
    // the digest text in `form` (default 64).
    std::string CalcBuffer(void* digest, const void* data, std::int64_t size, int form = 0) const;
    std::string CalcString(void* digest, std::string_view text, int form = 0) const;
};
using THashClassRef = const THashClass*;

// The digest text of `size` bytes in one of the forms above.
std::string DigestToText(const std::uint8_t* digest, size_t size, int form);
// Base64 that leaves out each group's trailing zero 6-bit units (digest form 64).
std::string TrimmedBase64(const std::uint8_t* data, size_t size);

class THash {
public:
    virtual ~THash() = default;
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    virtual void Init() = 0;
    // Nothing happens for a size of 0 or less.
    virtual void Calc(const void* data, std::int64_t size) = 0;
    virtual void Done() = 0;
    virtual const std::uint8_t* DigestKey() const = 0;
    virtual THashClassRef ClassType() const = 0;

    int DigestSize() const { return ClassType()->digestSize; }
    std::string DigestText(int form = 0) const;

protected:
    THash() = default;
};

// SHA-1 (FIPS 180-1) through OpenSSL's implementation.
class THash_SHA1 final : public THash {
public:
    static constexpr int kDigestSize = 20;
    static const THashClass& Class();

    THash_SHA1();
    ~THash_SHA1() override;

    void Init() override;
    void Calc(const void* data, std::int64_t size) override;
    void Done() override;
    const std::uint8_t* DigestKey() const override { return m_digest; }
    THashClassRef ClassType() const override { return &Class(); }

private:
    EVP_MD_CTX* m_ctx;
    std::uint8_t m_digest[kDigestSize] = {};
};

// CRC-32 of ISO-HDLC (the zlib one), digest most significant byte first: the managers' default.
class THash_CRC32 final : public THash {
public:
    static constexpr int kDigestSize = 4;
    static const THashClass& Class();

    THash_CRC32() { Init(); }
    ~THash_CRC32() override;

    void Init() override;
    void Calc(const void* data, std::int64_t size) override;
    void Done() override;
    const std::uint8_t* DigestKey() const override { return m_digest; }
    THashClassRef ClassType() const override { return &Class(); }

private:
    std::uint32_t m_crc = 0;
    std::uint8_t m_digest[kDigestSize] = {};
};

} // namespace vmq
