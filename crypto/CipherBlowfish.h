#pragma once

// TCipher_Blowfish: Blowfish (16 rounds, keys up to 56 bytes) under TCipher's key set-up and
// cmCTS chaining.
//   TCipher_Blowfish bf;  bf.InitKey("key text");  std::string c = bf.EncodeString(plain);

#include "crypto/Cipher.h"

#include <memory>

namespace vmq {

class TCipher_Blowfish final : public TCipher {
public:
    static const TCipherClass& Class();

    TCipher_Blowfish();
    ~TCipher_Blowfish() override;

    TCipherClassRef ClassType() const override { return &Class(); }
    void EncodeBlock(std::uint8_t* block) override;
    void DecodeBlock(std::uint8_t* block) override;

protected:
    void SetupKey(const std::uint8_t* key, int size) override;
    void WipeContext() override;
    void EncodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size) override;
    void DecodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size) override;

private:
    struct Context;
    std::unique_ptr<Context> m_ctx; // P-array and S-boxes, 4168 bytes
};

} // namespace vmq
