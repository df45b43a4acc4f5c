#include "crypto/Base64.h"

#include "core/Encoding.h"

namespace vmq {

// The string helpers' coder has the same rules; this unit only names it as its callers expect.
std::string Base64Encode(std::string_view bytes)
{
    return StringToBase64(bytes);
}

std::string Base64DecodeStr(std::string_view text)
{
    return Base64ToString(text);
}

std::string Base64Decode(std::string_view text)
{
    // MIME text may be broken into lines; the breaks carry nothing.
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            joined.push_back(c);
    return Base64ToString(joined);
}

} // namespace vmq
