#pragma once

// Base64 of the crypto unit (RFC 4648 alphabet, "=" padding, one line), on the string helpers'
// StringToBase64/Base64ToString.
//   std::string line  = Base64Encode(bytes);
//   std::string bytes = Base64DecodeStr(line);   // strict: length a multiple of 4
//   std::string bytes = Base64Decode(mimeText);  // also takes MIME line breaks
// Both decoders throw std::runtime_error("Base64: Incorrect string format") on a bad length, a
// character outside the alphabet or a misplaced "=".

#include <string>
#include <string_view>

namespace vmq {

std::string Base64Encode(std::string_view bytes);
std::string Base64DecodeStr(std::string_view text);
std::string Base64Decode(std::string_view text);

} // namespace vmq
