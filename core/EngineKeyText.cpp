#include "core/EngineKeyText.h"

namespace vmq {

SecureString EngineKeyText(const SecureString& key)
{
    if (key.view().find('\0') == std::string_view::npos)
        return key.clone();
    // Written straight into the self-wiping text, so no plain copy of the key's digits remains.
    static const char digits[] = "0123456789ABCDEF";
    SecureString text;
    for (char c : key.view()) {
        const auto byte = static_cast<unsigned char>(c);
        const char pair[2] = { digits[byte >> 4], digits[byte & 0x0F] };
        text.append(std::string_view(pair, 2));
    }
    return text;
}

} // namespace vmq
