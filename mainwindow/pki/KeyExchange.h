#pragma once

// Handing a drive's password to a partner inside the drive file: the key, enveloped for the
// partner's certificate exactly as it opens the drive, is the property "pki"; the partner reads
// it back with his private key.

#include "core/SecureString.h"

#include <QString>

#include <cstdint>
#include <string>

namespace vmq {

class DriveProperties;
class TCertificate;

class KeyExchange {
public:
    explicit KeyExchange(const DriveProperties& engine) : m_engine(engine) { }

    // The access a password gives (GetPasswordKindWithOffset), as told to the sender; empty when
    // the password opens nothing.
    static QString AccessKindText(int32_t kind);
    // The text of storing "pki"; `ok` for success.
    static QString StoreResultText(int32_t code, bool& ok);

    int32_t PasswordKind(const std::string& file, int64_t offset, const SecureString& key) const;
    // Envelopes the key unchanged (no trimming: a key-file key may begin with a blank) and stores
    // it; the engine's result, or `kEnvelopeFailed`.
    static constexpr int32_t kEnvelopeFailed = -1000;
    int32_t Send(const std::string& file, int64_t offset, const TCertificate& partner, const SecureString& key) const;
    // The stored envelope; false when the drive holds none.
    bool ReadEnvelope(const std::string& file, int64_t offset, std::string& der) const;
    // The key inside, with the own certificate's open key; false when it does not open.
    static bool OpenEnvelope(const TCertificate& own, const std::string& der, SecureString& key);

private:
    const DriveProperties& m_engine;
};

} // namespace vmq
