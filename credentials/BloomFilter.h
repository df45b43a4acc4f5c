#pragma once

#include "credentials/GeneralHashFunctions.h"
#include "credentials/MemoryMapper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// The word list of weak passwords: a file that is the bit array of a Bloom filter, bit i being
// bit (i mod 8) of byte (i div 8), set for the ElfHash and DjbHash of every listed word. The
// file stays mapped read-only and is never parsed: a query costs two hashes and two byte reads.
class TBloomFilter {
public:
    // The bit array must be smaller than this; a larger file is not taken as a word list.
    static constexpr uint64_t kMaxBits = uint64_t(1) << 29;

    // Maps the file; raises InOutError when it cannot be mapped or does not fit.
    explicit TBloomFilter(const std::string& fileName);

    // Every hash function's bit is set. Raises InOutError when the file has been cut shorter
    // than its mapping since it was loaded (its bytes can no longer be read).
    bool Contains(std::string_view text) const;

    uint32_t BitCount() const { return FBits; }

private:
    std::vector<StringHashFunction> FHashFunctions;
    std::shared_ptr<ImmMemoryMap> FMemoryMap;
    const uint8_t* FBytes = nullptr;
    uint64_t FFileSize = 0;
    uint32_t FBits = 0;
};

} // namespace vmq
