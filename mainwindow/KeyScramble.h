#pragma once

#include <cstddef>
#include <string_view>

namespace vmq {

// XOR of key bytes with the session pad, the pad restarting after its last character;
// applying it twice restores the bytes.
inline void ScrambleInPlace(char* bytes, size_t count, std::string_view pad)
{
    if (pad.empty())
        return;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ pad[i % pad.size()]);
}

// Character i of the clear text behind a scrambled text.
inline char ScrambledCharAt(std::string_view scrambled, size_t i, std::string_view pad)
{
    return pad.empty() ? scrambled[i] : static_cast<char>(scrambled[i] ^ pad[i % pad.size()]);
}

} // namespace vmq
