#pragma once

#include "credentials/CodePage1252.h"
#include "credentials/GeneralHashFunctions.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vmqtest {

// Writes a word-list file of `bytes` bytes whose bits are set for `words` (UTF-8), as the
// dictionary filter reads it: ElfHash and DjbHash of the code-page text, modulo 8 x bytes.
inline void WriteWordListFile(const std::string& path, const std::vector<std::string>& words,
                              size_t bytes = 65536)
{
    std::vector<uint8_t> bits(bytes, 0);
    const uint32_t m = static_cast<uint32_t>(bytes * 8);
    for (const std::string& word : words) {
        const vmq::SecureString text = vmq::ToCodePage1252(word);
        for (uint32_t h : {vmq::ElfHash(text.view()), vmq::DjbHash(text.view())}) {
            const uint32_t bit = h % m;
            bits[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
}

} // namespace vmqtest
