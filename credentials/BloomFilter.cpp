/*
 * Answers whether a word may be in a weak-password list by testing bits of a memory-mapped file
 * directly. The constructor maps the file and derives the bit count. Contains hashes the text with
 * each function and checks the bit at that position. A clear bit proves absence, while all bits
 * set only means the word is probably listed.
 */
#include "credentials/BloomFilter.h"

namespace vmq {

TBloomFilter::TBloomFilter(const std::string& fileName)
    : FHashFunctions{&ElfHash, &DjbHash}
{
    try {
        FMemoryMap = CreateMemoryMap(fileName, true);
    } catch (const InOutError&) {
        FMemoryMap.reset();
    }
    if (!FMemoryMap || !FMemoryMap->Mapped() || !FMemoryMap->Base())
        throw InOutError("UNEXPECTED ERROR: File mapping failed.");
    FFileSize = FMemoryMap->Size();
    // 8 x size is kept in 32 bits; a list this large would wrap and test the wrong bits.
    if (FFileSize == 0 || FFileSize >= kMaxBits / 8) {
        FMemoryMap.reset();
        throw InOutError("UNEXPECTED ERROR: Word list size does not fit.");
    }
    FBytes = FMemoryMap->Base();
    FBits = static_cast<uint32_t>(FFileSize * 8);
}

bool TBloomFilter::Contains(std::string_view text) const
{
    if (!FMemoryMap->FileStillCoversMapping())
        throw InOutError("UNEXPECTED ERROR: Word list file changed.");
    for (StringHashFunction hash : FHashFunctions) {
        // Example: in a 1 MiB file there are 8388608 bits; a hash landing on bit 13 reads byte 1
        // with mask 1 << 5.
        const uint32_t bit = hash(text) % FBits;
        if ((FBytes[bit / 8] & (1u << (bit % 8))) == 0)
            return false;
    }
    return true;
}

} // namespace vmq
