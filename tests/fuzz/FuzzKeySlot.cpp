// One key slot of the header: read, written and read again to the same bytes and the same
// state. Opening a slot costs a key derivation and is left to the header tests.

#include "FuzzCheck.h"

#include "KeySlot.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, vmqe::kSlotSize> raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    const vmqe::KeySlot slot = vmqe::KeySlot::parse(raw.data());
    if (!slot.valid())
        return 0;
    std::array<uint8_t, vmqe::kSlotSize> written{};
    slot.serialize(written.data());
    const vmqe::KeySlot again = vmqe::KeySlot::parse(written.data());
    FUZZ_CHECK(again.valid() && again.inUse() == slot.inUse());
    std::array<uint8_t, vmqe::kSlotSize> rewritten{};
    again.serialize(rewritten.data());
    FUZZ_CHECK(rewritten == written);
    return 0;
}
