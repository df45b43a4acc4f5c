/*
 * Builds and reads the text messages that pass between two running instances. Encoding joins the
 * four fields with "###", enciphers them with a TCipherManager and Base64-encodes the result.
 * Decoding reverses each step. Both directions set up the cipher through ConfigureCipher. The
 * joined plain text is kept in a SecureString, and intermediate texts are wiped with
 * OPENSSL_cleanse once they are no longer needed.
 */
#include "crypto/InstanceMessage.h"

#include "core/TextHelpers.h"
#include "crypto/Base64.h"
#include "crypto/CipherManager.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace vmq {

namespace {

// Sender and receiver both go through this setup, so any change here must hold for both sides, or
// the receiver can no longer decipher what the sender wrote.
void ConfigureCipher(TCipherManager& cipher, std::string_view key)
{
    cipher.SetMode(cmCTS);
    cipher.SetIncludeHashKey(false);
    cipher.InitKey(key);
}

} // namespace

std::string EncodeInstanceMessage(const std::array<std::string_view, 4>& fields, std::string_view key)
{
    SecureString plain;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            plain.append("###");
        plain.append(fields[i]);
    }
    TCipherManager cipher;
    ConfigureCipher(cipher, key);
    std::string cipherText = cipher.EncodeString(plain.view());
    std::string body = Base64Encode(cipherText);
    OPENSSL_cleanse(cipherText.data(), cipherText.size());
    return body;
}

bool DecodeInstanceMessage(std::string_view received, std::string_view key, std::array<SecureString, 4>& fields)
{
    for (SecureString& field : fields)
        field = SecureString();
    // Only one final CR LF pair is dropped; a lone CR or LF stays and goes on to the Base64
    // decoder.
    if (received.size() >= 2 && received.substr(received.size() - 2) == "\r\n")
        received.remove_suffix(2);
    std::string cipherText;
    try {
        cipherText = Base64DecodeStr(received);
    } catch (const std::runtime_error&) {
        // Bad Base64 fails the call with every field already emptied by the loop above.
        return false;
    }
    TCipherManager cipher;
    ConfigureCipher(cipher, key);
    std::string deciphered = cipher.DecodeString(cipherText);
    SecureString plain(deciphered);
    OPENSSL_cleanse(deciphered.data(), deciphered.size());
    OPENSSL_cleanse(cipherText.data(), cipherText.size());
    StringList parts = TKVStringPlus::SplitByString(plain.view(), "###", false);
    // Exactly four parts are needed; with any other count no field is assigned, and all of them
    // stay empty from the start of the call.
    const bool ok = parts.size() == fields.size();
    for (size_t i = 0; ok && i < parts.size(); ++i)
        fields[i] = SecureString(parts[i]);
    for (std::string& part : parts)
        OPENSSL_cleanse(part.data(), part.size());
    return ok;
}

} // namespace vmq
