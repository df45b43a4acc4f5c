#pragma once

// One key slot of a drive header: a payload wrapped with AES-256-GCM under a key derived from
// the slot's key text with the slot's own KDF cost.

#include "EngineSettings.h"
#include "SecureBytes.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vmqe {

constexpr size_t kSlotSize = 192;
constexpr size_t kSlotCount = 5;
constexpr size_t kMasterKeySize = 64;
constexpr size_t kPayloadSize = 96;

// What a slot wraps: a master key and, for the hidden drive's slot, where its region lies.
struct SlotPayload {
    SecureBytes masterKey{kMasterKeySize};
    uint64_t regionStart = 0;  // relative to the data offset
    uint64_t regionSize = 0;
    uint32_t algorithm = 0;
    uint32_t sectorSize = 0;
};

class KeySlot {
public:
    // Parses 192 slot bytes (never more). An empty or implausible slot reports !inUse() / !valid().
    static KeySlot parse(const uint8_t* bytes);
    bool inUse() const { return m_state == 1; }
    bool valid() const { return m_state == 0 || (m_state == 1 && m_kdf.plausible()); }
    const KdfParams& kdf() const { return m_kdf; }

    // Makes a slot for `payload` under `keyText`; returns 0 or a result code (7600 without entropy).
    [[nodiscard]] static int seal(std::string_view keyText, const KdfParams& kdf, const SlotPayload& payload,
                    const uint8_t* aadPrefix, size_t aadPrefixLen, int slotNumber, KeySlot& out);
    // Unwraps the payload; false when the key text does not open this slot.
    [[nodiscard]] bool open(std::string_view keyText, const uint8_t* aadPrefix, size_t aadPrefixLen, int slotNumber,
              SlotPayload& out) const;

    void serialize(uint8_t* bytes) const;  // writes 192 bytes

private:
    uint32_t m_state = 0;
    KdfParams m_kdf;
    std::array<uint8_t, 12> m_nonce{};
    std::array<uint8_t, 32> m_salt{};
    std::array<uint8_t, kPayloadSize> m_wrapped{};
    std::array<uint8_t, 16> m_tag{};

    void costBytes(uint8_t* out20) const;
};

// Derives the 32-byte key-encryption key from a key text. Exposed for the benchmark.
[[nodiscard]] bool deriveKek(std::string_view keyText, const KdfParams& kdf, const uint8_t* salt, size_t saltLen, SecureBytes& out);

} // namespace vmqe
