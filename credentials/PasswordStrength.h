#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vmq {

// Rating of a password while it is typed. Texts are UTF-8; each character is rated by its
// value in the German Windows code page (1252), so that umlauts, "§" and "€" count as the
// special characters they are on a German keyboard.

// Bit strength from the character classes used and the length (length x log2 of the alphabet,
// rounded up). `ratingText`, when given, receives the rating text of the result.
int PasswordBitStrength(std::string_view password, std::string* ratingText = nullptr);

// One of nine German rating texts for a bit strength.
std::string PasswordStrengthText(int bits);

// Rating level 1..9 of a bit strength (the row of its text).
int PasswordStrengthLevel(int bits);

// Quality score in 0..1 from the byte entropy, the keyboard entropy and the difference
// entropy of the password.
double PasswordQualityScore(std::string_view password);

// What the dialogs display: (2 x trunc(100 x score) + bits) / 2, truncated towards zero.
int CombinedPasswordRating(std::string_view password);

// Shannon entropy in bits per byte of `count` bytes; 0 for a count of 0 or less.
long double ByteEntropy(const uint8_t* bytes, long count);
// Entropy of the absolute differences of neighbouring characters.
long double DifferenceEntropy(std::string_view password);
// Entropy of the differences of the characters' positions on the German keyboard.
long double KeyboardEntropy(std::string_view password);

} // namespace vmq
