#pragma once

// The messages between two instances of the main program: four fields joined by "###",
// enciphered with Blowfish in the cipher manager's chaining mode under a key text, then Base64.
//   std::string body = EncodeInstanceMessage({"TF", "NNN", "NN", "NN"}, key);
//   std::array<SecureString, 4> fields;
//   if (DecodeInstanceMessage(receivedText, key, fields)) ...
// The key text is a setting ("Settings"/"InstanceKey"); kDefaultInstanceKey is its default.

#include "core/SecureString.h"

#include <array>
#include <string>
#include <string_view>

namespace vmq {

inline constexpr const char* kDefaultInstanceKey = "47)=&!?)#mpqwnxtrwvc90184";

std::string EncodeInstanceMessage(const std::array<std::string_view, 4>& fields, std::string_view key);

// `received` is the text as the mailslot hands it over (a final line end is dropped). False,
// with every field empty, unless it decodes and deciphers to exactly four fields.
bool DecodeInstanceMessage(std::string_view received, std::string_view key, std::array<SecureString, 4>& fields);

} // namespace vmq
