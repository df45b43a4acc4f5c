/*
 * Turns a key into the text handed to the engine: the key unchanged when it holds no zero byte,
 * otherwise the upper-case hexadecimal of every byte. EarlierKeyFileText pads a short key with
 * zero bytes to 100 before that conversion.
 */
#include "core/EngineKeyText.h"

#include <string>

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

SecureString EarlierKeyFileText(const SecureString& key)
{
    constexpr size_t kKeyFileKeySize = 100;
    if (key.empty() || key.size() >= kKeyFileKeySize || key.view().find('\0') != std::string_view::npos)
        return SecureString();
    SecureString padded = key.clone();
    // A 5-byte password gets 95 zero bytes, so EngineKeyText turns it into 200 hexadecimal digits.
    padded.append(std::string(kKeyFileKeySize - key.size(), '\0'));
    return EngineKeyText(padded);
}

} // namespace vmq
