/*
 * Builds the on-screen keyboard's entry one whole UTF-8 character at a time in a fixed buffer,
 * counting bytes and characters separately. The buffer is wiped by Clear and by Take.
 */
#include "credentials/KeyboardEntry.h"

#include <openssl/crypto.h>

#include <cstring>

namespace vmq {

namespace {

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead)
{
    // Continuation bytes 80..BF, C0, C1 and F5..FF give 0, so they are refused. Example: "é" has
    // lead C3, which gives 2.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

} // namespace

bool TKeyboardEntry::Append(std::string_view utf8Character)
{
    if (utf8Character.empty() || utf8Character[0] == '\0'
        || SequenceLength(static_cast<unsigned char>(utf8Character[0])) != utf8Character.size())
        return false;
    // Example: with 99 bytes used, a 2-byte character is refused. FBytes never exceeds 100, so the
    // final zero at index 100 stays.
    if (FBytes + utf8Character.size() > kCapacity)
        return false;
    std::memcpy(FEntry.data() + FBytes, utf8Character.data(), utf8Character.size());
    FBytes += utf8Character.size();
    ++FCharacters;
    return true;
}

void TKeyboardEntry::Clear()
{
    OPENSSL_cleanse(FEntry.data(), FEntry.size());
    FBytes = 0;
    FCharacters = 0;
}

SecureString TKeyboardEntry::Take()
{
    // Append refuses a zero lead byte, so strlen stops exactly at FBytes.
    SecureString text(FEntry.data(), std::strlen(FEntry.data()));
    Clear();
    return text;
}

SecureString TKeyboardEntry::Text() const { return SecureString(FEntry.data(), std::strlen(FEntry.data())); }

} // namespace vmq
