#pragma once

#include "core/SecureString.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vmq {

// The text entered on the on-screen keyboard: up to 100 bytes in a zero-filled buffer of 101,
// which is wiped when cleared, when taken and when the entry ends.
class TKeyboardEntry {
public:
    static constexpr size_t kCapacity = 100;

    TKeyboardEntry() { Clear(); }
    ~TKeyboardEntry() { Clear(); }
    TKeyboardEntry(const TKeyboardEntry&) = delete;
    TKeyboardEntry& operator=(const TKeyboardEntry&) = delete;

    // Appends one character (its UTF-8 bytes). A key text that is empty, longer than one
    // character, or that no longer fits, adds nothing. Returns whether it was added.
    bool Append(std::string_view utf8Character);
    void Clear();
    // The entry up to its first zero byte; the buffer is zero-filled afterwards.
    SecureString Take();
    // A copy of the entry, for rating it.
    SecureString Text() const;

    size_t CharacterCount() const { return FCharacters; }
    size_t ByteCount() const { return FBytes; }

private:
    std::array<char, kCapacity + 1> FEntry{};
    size_t FBytes = 0;
    size_t FCharacters = 0;
};

} // namespace vmq
