/*
 * Converts UTF-8 text to single bytes of code page 1252 and changes case within that code page.
 * ToCodePage1252 decodes each well-formed UTF-8 sequence by hand and maps the code point through
 * CodePageValue. Bytes that start no valid sequence are copied unchanged. The case functions then
 * work byte by byte on that output with fixed ranges, with no locale involved.
 */
#include "credentials/CodePage1252.h"

#include <array>

namespace vmq {

namespace {

// Characters 0x80..0x9F of code page 1252 (0 where the code page has none).
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF keep their value. Others are searched in
// kCp1252High, where index i gives 0x80 + i. The zero entries never match, since c is at least
// 0x80 when the search runs.
uint8_t CodePageValue(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    for (size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    return '?'; // what the code page conversion puts for a character it cannot hold
}

} // namespace

SecureString ToCodePage1252(std::string_view text)
{
    SecureString out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = s[i];
        size_t len = 0;
        char32_t c = 0;
        // Only valid lead bytes set a length. ASCII bytes, stray continuation bytes, 0xC0, 0xC1
        // and 0xF5..0xFF leave len 0 and are copied raw below. Example: C3 A4 decodes to (0x03 <<
        // 6) | 0x24 = 0xE4.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        }
        bool valid = len > 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong three-byte forms and four-byte values outside 0x10000..0x10FFFF. The
        // two-byte overlongs are already excluded by starting at 0xC2.
        if (valid && ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
            valid = false;
        if (valid) {
            out.push_back(static_cast<char>(CodePageValue(c)));
            i += len;
        } else {
            // Example: a lone Latin-1 0xE4 looks like a three-byte lead, but the next byte is no
            // continuation byte, so 0xE4 is kept as it is.
            out.push_back(static_cast<char>(b));
            ++i;
        }
        c = 0;
    }
    return out;
}

void UpperCase1252(SecureString& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        uint8_t u = c;
        // Letters 0xE0..0xFE except 0xF7 (÷) move down by 0x20, so 0xE4 becomes 0xC4. 0xDF has no
        // upper form here and stays.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            u = c - 0x20;
        else if (c == 0x9A || c == 0x9C || c == 0x9E) // š œ ž
            u = c - 0x10;
        else if (c == 0xFF) // ÿ
            u = 0x9F;
        text[i] = static_cast<char>(u);
    }
}

void LowerCase1252(SecureString& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        uint8_t l = c;
        // The mirror of UpperCase1252: 0xC0..0xDE except 0xD7 (×) move up by 0x20.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            l = c + 0x20;
        else if (c == 0x8A || c == 0x8C || c == 0x8E) // Š Œ Ž
            l = c + 0x10;
        else if (c == 0x9F) // Ÿ
            l = 0xFF;
        text[i] = static_cast<char>(l);
    }
}

} // namespace vmq
