#pragma once

#include <cstdint>
#include <string_view>

namespace vmq {

// String hashes of the word list, over the bytes of the text in unsigned 32-bit arithmetic.
using StringHashFunction = uint32_t (*)(std::string_view text);

// The ELF (PJW) string hash.
uint32_t ElfHash(std::string_view text);
// The djb2 string hash (h x 33 + c, from 5381).
uint32_t DjbHash(std::string_view text);

} // namespace vmq
