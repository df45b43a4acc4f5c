#pragma once

#include "core/SecureString.h"

namespace vmq {

class SessionKeys;

// The lock that hides the window behind a password: the password lives only in memory,
// scrambled with the session pad, and is compared scrambled.
class ApplicationLock {
public:
    static constexpr size_t MaxCharacters = 100;

    explicit ApplicationLock(const SessionKeys& keys) : m_keys(keys) { }

    bool Locked() const { return m_locked; }
    // Keeps the first 100 characters (not bytes: an umlaut is one character) and locks.
    void Lock(SecureString password);
    // The entered text, scrambled like the stored one, compared exactly; wiped in every case.
    bool Matches(SecureString entered) const;
    void Unlock();

    // The first `characters` UTF-8 characters of a text.
    static void CutToCharacters(SecureString& text, size_t characters);

private:
    const SessionKeys& m_keys;
    SecureString m_password; // scrambled
    bool m_locked = false;
};

} // namespace vmq
