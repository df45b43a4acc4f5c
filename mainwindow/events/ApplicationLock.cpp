/*
 * Keeps the lock password only in scrambled form. Lock cuts it to MaxCharacters UTF-8 characters,
 * scrambles it with the session keys and stores it. Matches scrambles the entry the same way, so
 * both sides must go through the same keys for equality. Unlock wipes the stored value.
 */
#include "mainwindow/events/ApplicationLock.h"

#include "mainwindow/keys/SessionKeys.h"

namespace vmq {

void ApplicationLock::CutToCharacters(SecureString& text, size_t characters)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            if (count == characters) {
                SecureString cut(text.view().substr(0, i));
                text = std::move(cut);
                return;
            }
            ++count;
        }
    }
}

void ApplicationLock::Lock(SecureString password)
{
    CutToCharacters(password, MaxCharacters);
    m_keys.Scramble(password);
    m_password = std::move(password);
    m_locked = true;
}

bool ApplicationLock::Matches(SecureString entered) const
{
    // An empty entry never matches, even before scrambling.
    if (entered.empty())
        return false;
    m_keys.Scramble(entered);
    const bool same = entered == m_password;
    entered.wipe();
    return same;
}

void ApplicationLock::Unlock()
{
    m_password.wipe();
    m_locked = false;
}

} // namespace vmq
