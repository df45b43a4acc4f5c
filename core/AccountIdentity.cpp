/*
 * Turns a uid into an identity string shaped like a local account's security identifier. The first
 * 24 hex digits of the machine id file's first line give twelve bytes. These are read as three
 * little-endian 32-bit numbers after "S-1-5-21", and the uid is appended last.
 */
#include "core/AccountIdentity.h"

#include <cctype>
#include <cstdint>
#include <fstream>

namespace vmq {

namespace {

int HexDigit(char c)
{
    // Returns 0 to 15 for a hex digit of either case, for example 'B' gives 11, and -1 for any
    // other character.
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::string LocalAccountSid(uid_t uid, const std::string& machineIdFile)
{
    // The machine id is 32 hexadecimal digits (16 bytes); an unreadable one gives zeros.
    uint8_t bytes[12] = {};
    std::ifstream file(machineIdFile);
    std::string text;
    if (file && std::getline(file, text) && text.size() >= 24) {
        for (int i = 0; i < 12; ++i) {
            const int high = HexDigit(text[size_t(2 * i)]);
            const int low = HexDigit(text[size_t(2 * i + 1)]);
            // A single non-hex digit zeros all twelve bytes, including the ones already filled.
            if (high < 0 || low < 0) {
                std::fill(std::begin(bytes), std::end(bytes), uint8_t(0));
                break;
            }
            bytes[i] = static_cast<uint8_t>(high * 16 + low);
        }
    }
    std::string sid = "S-1-5-21";
    // Bytes 01 02 03 04 give 0x04030201, which is written as 67305985.
    for (int part = 0; part < 3; ++part) {
        // Sub-authorities are little-endian 32-bit values, as in a binary security identifier.
        const uint32_t value = uint32_t(bytes[4 * part]) | uint32_t(bytes[4 * part + 1]) << 8
            | uint32_t(bytes[4 * part + 2]) << 16 | uint32_t(bytes[4 * part + 3]) << 24;
        sid += "-" + std::to_string(value);
    }
    return sid + "-" + std::to_string(uid);
}

} // namespace vmq
