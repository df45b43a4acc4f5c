#pragma once

#include <string>

namespace vmq {

// `n` letters and digits (0-9, A-Z, a-z), drawn from the system's random generator.
std::string RandomAlnumString(int n);
// Reverses the characters (bytes) of an 8-bit text in place.
void ReverseStringInPlace(std::string& text);

} // namespace vmq
