#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>

namespace vmq {

namespace {
const char kFormatError[] = "Base64: Incorrect string format";

[[noreturn]] void formatError()
{
    throw std::runtime_error(kFormatError);
}

int valueOf(char c)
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
} // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty())
        return out;
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string Base64DecodeStr(std::string_view text)
{
    if (text.size() % 4 != 0)
        formatError();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        // "=" is only padding: the last one or two characters of the last group.
        int pad = 0;
        if (last && text[g + 3] == '=')
            pad = text[g + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = i >= 4 - pad ? 0 : valueOf(text[g + i]);
            if (d < 0)
                formatError();
            v = (v << 6) | std::uint32_t(d);
        }
        out.push_back(char(v >> 16));
        if (pad < 2)
            out.push_back(char(v >> 8));
        if (pad < 1)
            out.push_back(char(v));
    }
    return out;
}

std::string Base64Decode(std::string_view text)
{
    // MIME text may be broken into lines; the breaks carry nothing.
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            joined.push_back(c);
    return Base64DecodeStr(joined);
}

} // namespace vmq
