#pragma once

#include "core/SecureString.h"

#include <string_view>

namespace vmq {

// Password rating and the word list work on 8-bit characters of the German Windows code page
// (1252): that is how the rating's character classes and the word-list files' hashes are
// defined. These turn a UTF-8 key text into those bytes.

// A byte that does not start a valid UTF-8 sequence is taken as it is (a "$hh" escape may
// have produced it); a character the code page lacks becomes "?".
SecureString ToCodePage1252(std::string_view utf8);

// Upper and lower case of code-page bytes, in place, as the code page's case table has them.
void UpperCase1252(SecureString& text);
void LowerCase1252(SecureString& text);

} // namespace vmq
