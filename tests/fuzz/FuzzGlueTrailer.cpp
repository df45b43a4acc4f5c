// The trailer behind a glued drive: read as it is and with its check value made to match; a
// trailer that reads is made again byte for byte from what was read.

#include "FuzzCheck.h"

#include "VolumeLocator.h"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

void readAndMakeAgain(const std::array<uint8_t, vmqe::kTrailerSize>& raw)
{
    uint64_t offset = 0, length = 0;
    if (!vmqe::GlueTrailer::parse(raw.data(), offset, length))
        return;
    std::array<uint8_t, vmqe::kTrailerSize> made{};
    vmqe::GlueTrailer::make(offset, length, made.data());
    FUZZ_CHECK(made == raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, vmqe::kTrailerSize> raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    readAndMakeAgain(raw);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(raw.data(), 24, digest);
    std::memcpy(raw.data() + 24, digest, 8);
    readAndMakeAgain(raw);
    return 0;
}
