/*
 * Holds the key-slot operations over a parsed header: checking a key's length, trying each used
 * slot with a key, sealing a payload into one slot, and drawing a fresh master key. Callers number
 * slots from 1, the array is indexed from 0, and both opening and sealing bind the header's slot
 * AAD and the slot number.
 */
#include "VolumeKeys.h"

#include "ResultCodes.h"

#include <openssl/rand.h>

namespace vmqe {

int VolumeKeys::checkKeyText(std::string_view key)
{
    return (key.empty() || key.size() > 1024) ? rc::BadPasswordLength : rc::Ok;
}

int VolumeKeys::unlock(const VolumeHeader& h, std::string_view key, int& slot, SlotPayload& payload)
{
    auto aad = h.slotAad();
    // Slots are tried in number order, and the first one the key opens decides the result.
    for (int i = 1; i <= int(kSlotCount); ++i) {
        if (!h.slots[size_t(i - 1)].inUse())
            continue;
        if (!h.slots[size_t(i - 1)].open(key, aad.data(), aad.size(), i, payload))
            continue;
        slot = i;
        // Slot 2 skips the MAC check. Any other opened slot whose master key fails the header MAC
        // ends the search with BadFormat.
        if (i != 2 && !h.macMatches(payload.masterKey))
            return rc::BadFormat;
        return rc::Ok;
    }
    return rc::WrongPassword;
}

int VolumeKeys::seal(VolumeHeader& h, int slot, std::string_view key, const SlotPayload& payload, const KdfParams& kdf)
{
    // The range is checked before the array is indexed with slot - 1.
    if (slot < 1 || slot > int(kSlotCount))
        return rc::OutOfRange;
    auto aad = h.slotAad();
    return KeySlot::seal(key, kdf, payload, aad.data(), aad.size(), slot, h.slots[size_t(slot - 1)]);
}

int VolumeKeys::newMasterKey(SecureBytes& out)
{
    out = SecureBytes(kMasterKeySize);
    // `out` is resized to kMasterKeySize before the draw. Any answer other than 1 from
    // RAND_priv_bytes gives NoEntropy.
    return RAND_priv_bytes(out.data(), int(out.size())) == 1 ? rc::Ok : rc::NoEntropy;
}

} // namespace vmqe
