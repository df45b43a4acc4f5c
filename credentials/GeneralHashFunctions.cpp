/*
 * Two 32-bit string hashes over the text's unsigned bytes, wrapping modulo 2^32.
 */
#include "credentials/GeneralHashFunctions.h"

namespace vmq {

uint32_t ElfHash(std::string_view text)
{
    uint32_t h = 0;
    for (unsigned char c : text) {
        h = (h << 4) + c;
        // The top nibble is folded back into bits 4..7 and then cleared, so the ELF result always
        // stays below 2^28.
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t DjbHash(std::string_view text)
{
    uint32_t h = 5381;
    for (unsigned char c : text)
        h = h * 33 + c;
    return h;
}

} // namespace vmq
