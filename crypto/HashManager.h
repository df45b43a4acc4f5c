#pragma once

// THashManager: picks a hash class by name and keeps the digest of its last calculation.
//   THashManager keyHash;
//   keyHash.ReadStoredHash("THash_SHA1");        // as a form stores it; or SetAlgorithm(...)
//   keyHash.CalcString(password);
//   std::string shown = keyHash.DigestText(16);  // upper-case hexadecimal
// Without a selected class the manager uses THash_CRC32. HashRegistry() lists the classes.

#include "crypto/ClassRegistry.h"
#include "crypto/Hash.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

using THashRegistry = TClassRegistry<THashClassRef>;

// Filled on first use with THash_SHA1 ("Secure Hash Algorithm 1", "Hash") and THash_CRC32
// ("CRC-32", "Checksum").
THashRegistry& HashRegistry();

class THashManager {
public:
    THashManager() = default;
    ~THashManager();
    THashManager(const THashManager&) = delete;
    THashManager& operator=(const THashManager&) = delete;

    // Digest into the manager's buffer; the digest text is not returned.
    void CalcBuffer(const void* data, std::int64_t size);
    void CalcString(std::string_view text);

    int DigestSize();
    // Empty while no class was ever selected.
    std::string DigestText(int form = 0) const;
    const std::uint8_t* Digest() const { return m_digest.data(); }

    // Selects THash_CRC32 when none is selected yet.
    THashClassRef HashClass();
    // None means THash_CRC32; a new class gets a zero-filled digest buffer.
    void SetHashClass(THashClassRef cls);
    bool HasHashClass() const { return m_class != nullptr; }

    std::string Algorithm();
    void SetAlgorithm(std::string_view name);
    std::string Description();

    // The form-file value "Hash": a class name, written only for a class other than THash_CRC32.
    bool HasStoredHash() const;
    std::string StoredHash() const;
    // An unregistered or differently cased name leaves the selection as it is.
    void ReadStoredHash(std::string_view className);

    // Never raised by the operations above; kept for owners that wire it up.
    std::function<void(THashManager* sender, int current, int maximal)> OnProgress;

private:
    void wipeDigest();

    THashClassRef m_class = nullptr;
    std::vector<std::uint8_t> m_digest;
};

} // namespace vmq
