/*
 * Converts between UTF-16, UTF-8 and wide strings by hand, passing malformed input through rather
 * than rejecting it, and upper-cases wide text one character at a time for comparisons.
 */
#include "FltText.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace vmqf {

// A fixed-size wire field ends at its first zero, or at `units` when it is full and has no zero.
std::u16string fieldText(const char16_t* field, size_t units)
{
    size_t n = 0;
    while (n < units && field[n])
        ++n;
    return std::u16string(field, n);
}

std::wstring wideFrom16(const std::u16string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a surrogate without its partner is kept as it
        // is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string utf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        // Encoded by range: 0xE9 is below 0x800 and becomes 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string utf8(const std::u16string& text) { return utf8(wideFrom16(text)); }

std::wstring wide(const std::string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes to take; only their low six bits
        // are used and they are not checked, and a sequence cut off by the end of the string keeps
        // the bits gathered so far.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : extra == 1 ? (b & 0x1F) : b;
        if (b >= 0x80 && b < 0xC0)
            extra = 0; // a stray continuation byte stands for itself
        size_t j = i + 1;
        for (int k = 0; k < extra && j < s.size(); ++k, ++j)
            c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
        out.push_back(static_cast<wchar_t>(c));
        i = j;
    }
    return out;
}

std::u16string utf16(const std::string& text)
{
    std::u16string out;
    for (wchar_t w : wide(text)) {
        const auto c = static_cast<char32_t>(w);
        if (c >= 0x10000) {
            // Above the basic plane the code point is split again: 0x1F600 - 0x10000 = 0xF600,
            // whose top bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring upperWide(const std::wstring& text)
{
    // The locale is made once, on first use; without C.UTF-8 each character is upper-cased by
    // towupper under the process's global locale.
    static const locale_t utf8Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::wstring out = text;
    for (wchar_t& c : out)
        c = utf8Locale ? static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), utf8Locale))
                       : static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

std::wstring upperWide(const std::string& utf8Text) { return upperWide(wide(utf8Text)); }

} // namespace vmqf
