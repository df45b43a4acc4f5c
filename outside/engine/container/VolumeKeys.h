#pragma once

// Opening and sealing key slots of a parsed header.

#include "VolumeHeader.h"

#include <string_view>

namespace vmqe {

class VolumeKeys {
public:
    // 53 for an empty key or one longer than 1,024 bytes.
    [[nodiscard]] static int checkKeyText(std::string_view key);
    // Finds the first slot (1..5) that `key` opens. 0 with slot and payload; 3 for no slot;
    // 4 when an outer slot opens but the header MAC does not match its master key.
    [[nodiscard]] static int unlock(const VolumeHeader& h, std::string_view key, int& slot, SlotPayload& payload);
    // Seals `payload` into slot 1..5 under `key` with the given cost.
    [[nodiscard]] static int seal(VolumeHeader& h, int slot, std::string_view key, const SlotPayload& payload, const KdfParams& kdf);
    // A new random 64-byte master key; 7600 without entropy.
    [[nodiscard]] static int newMasterKey(SecureBytes& out);
};

} // namespace vmqe
