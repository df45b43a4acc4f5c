/*
 * Holds the byte encodings the program uses: Base64 in both directions, three hexadecimal text
 * forms, a table-driven CRC-32, and a repeating-key XOR scramble that also serves as its own
 * inverse. The CRC table is built once on first use and shared by every call. Each scramble entry
 * point goes through one helper, which falls back to the default key when the given key is blank.
 */
#include "core/Encoding.h"

#include "core/TextHelpers.h"

#include <array>
#include <stdexcept>

namespace vmq {

const char* const kDefaultScrambleKey = "qwetzuipöyxcvbnmöqwtzrupöyxcvbn";

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

[[noreturn]] void badBase64() { throw std::runtime_error("Base64: Incorrect string format"); }

// Returns the 6-bit value of a character, or -1 for anything outside the alphabet. '=' also gives
// -1, so a padding sign outside the last group makes the decode throw.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

const std::array<uint32_t, 256>& crcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::string_view effectiveKey(std::string_view key)
{
    return TrimText(key).empty() ? std::string_view(kDefaultScrambleKey) : key;
}

void scramble(char* data, size_t n, std::string_view key)
{
    std::string_view k = effectiveKey(key);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>(data[i] ^ k[i % k.size()]);
}

std::string hexByte(unsigned char b) { return std::string("0x") + kHex[b >> 4] + kHex[b & 15]; }

} // namespace

std::string StringToBase64(std::string_view bytes)
{
    std::string out;
    // Four characters per started group of three bytes. For example, 5 bytes give (7 / 3) * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The last group may hold only 1 or 2 bytes. For "A" (0x41), v is 0x410000, which gives
        // 'Q', 'Q', '=', '=': "QQ==".
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2)
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += n > 1 ? kBase64[(v >> 6) & 63] : '=';
        out += n > 2 ? kBase64[v & 63] : '=';
    }
    return out;
}

std::string Base64ToString(std::string_view text)
{
    // An empty text passes this check and decodes to an empty string.
    if (text.size() % 4 != 0)
        badBase64();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        int pad = 0;
        // Padding is only looked for in the last group. Two '=' signs mean 1 output byte and one
        // '=' means 2. "Q=Q=" fails, because the '=' at position 1 reaches base64Value.
        if (last && text[g + 3] == '=')
            pad = text[g + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // Padded positions add zero bits, so v still holds 24 bits and the shifts below stay
            // the same.
            int c = k >= 4 - pad ? 0 : base64Value(text[g + k]);
            if (c < 0)
                badBase64();
            v = (v << 6) | static_cast<uint32_t>(c);
        }
        out += static_cast<char>(v >> 16);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 255);
        if (pad < 1)
            out += static_cast<char>(v & 255);
    }
    return out;
}

std::string BytesToHexList(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ", ";
        out += hexByte(static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

std::string BytesToHexArrayText(std::string_view bytes)
{
    std::string out = "{";
    for (char b : bytes)
        out += hexByte(static_cast<unsigned char>(b)) + ", ";
    return out + "};";
}

std::string BytesToHexText(const void* bytes, size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

uint32_t StringCrc32(std::string_view text)
{
    const auto& table = crcTable();
    // Because the final inversion is skipped, the result is the bitwise complement of the common
    // CRC-32 value. An empty text gives 0xFFFFFFFF.
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : text)
        crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}

void XorScrambleString(std::string& text, std::string_view key) { scramble(text.data(), text.size(), key); }

void XorScrambleString(SecureString& text, std::string_view key) { scramble(text.data(), text.size(), key); }

// lastIndex is inclusive: 0 scrambles one byte, and a negative value scrambles nothing.
void XorScrambleBuffer(void* bytes, int lastIndex, std::string_view key)
{
    if (lastIndex >= 0)
        scramble(static_cast<char*>(bytes), static_cast<size_t>(lastIndex) + 1, key);
}

} // namespace vmq
