#pragma once

#include "core/SecureString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vmq {

std::string StringToBase64(std::string_view bytes);
// Throws std::runtime_error("Base64: Incorrect string format") for a length that is not a
// multiple of 4 and for any character outside the alphabet or a misplaced "=".
std::string Base64ToString(std::string_view text);

std::string BytesToHexList(std::string_view bytes);      // "0x41, 0x42"
std::string BytesToHexArrayText(std::string_view bytes); // "{0x41, 0x42, };"
std::string BytesToHexText(const void* bytes, size_t count);

// CRC-32 (reflected 0xEDB88320) from 0xFFFFFFFF without the final inversion: "abc" -> 0xCADBBE3D.
uint32_t StringCrc32(std::string_view text);

// XOR with the key repeated; a key that is blank after trimming means the default key.
// Applying it twice with the same key restores the data.
void XorScrambleString(std::string& text, std::string_view key);
void XorScrambleString(SecureString& text, std::string_view key);
void XorScrambleBuffer(void* bytes, int lastIndex, std::string_view key);
extern const char* const kDefaultScrambleKey;

} // namespace vmq
