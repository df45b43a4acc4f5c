#include "mainwindow/keys/KeyMaterial.h"

#include "core/WipeHelpers.h"

#include <sys/mman.h>

namespace vmq {

namespace {

// Room for the longest key text the window holds (100 bytes) with margin; the buffers are
// sized once so that they never move and their locked pages stay the ones in use.
constexpr size_t kKeyBufferSize = 256;

void reserveAndLock(SecureString& text)
{
    text.assign(std::string(kKeyBufferSize, '\0'));
    text.wipe();
    // Keeps the key pages out of swap where the limits allow it; failing is not an error.
    mlock(text.data(), kKeyBufferSize);
}

void unlock(SecureString& text)
{
    text.wipe();
    munlock(text.data(), kKeyBufferSize);
}

} // namespace

const std::string& KeyMaterial::NoKeyFiller()
{
    static const std::string filler = [] {
        std::string f = "###-kein-Schluessel-";
        while (f.size() < 100)
            f += '#';
        return f;
    }();
    return filler;
}

KeyMaterial::KeyMaterial(SessionKeys& session)
    : m_session(session)
{
    reserveAndLock(current());
    reserveAndLock(m_cachedPassword);
}

KeyMaterial::~KeyMaterial()
{
    wipeAll();
    unlock(current());
    unlock(m_cachedPassword);
}

bool KeyMaterial::hasKey() const
{
    const SecureString& key = current();
    if (key.empty())
        return false;
    if (key.size() < 3)
        return true;
    // Looks at the unscrambled first three characters without making a clear copy.
    const std::string_view pad = m_session.SessionPad().view();
    for (size_t i = 0; i < 3; ++i) {
        const char clear = pad.empty() ? key[i] : static_cast<char>(key[i] ^ pad[i % pad.size()]);
        if (clear != '#')
            return true;
    }
    return false;
}

void KeyMaterial::setCurrentKey(std::string_view clearKey)
{
    current().assign(clearKey);
    scrambleCurrent();
}

void KeyMaterial::SetCachedPassword(std::string_view clearKey, const std::string& keyFile)
{
    keyFromKeyFile = true;
    setCurrentKey(clearKey);
    keyFilePath = keyFile;
}

void KeyMaterial::ClearCurrentKey()
{
    WipeStringWithMarker(current());
    setCurrentKey(NoKeyFiller());
    keyHandedOver = false;
    keyFromKeyFile = false;
}

SecureString KeyMaterial::clearCurrentKeyCopy() const
{
    SecureString copy = current().clone();
    m_session.Scramble(copy);
    return copy;
}

void KeyMaterial::wipeAll()
{
    current().wipe();
    m_cachedPassword.wipe();
    m_cardPin.wipe();
    keyFromKeyFile = false;
    keyFromCardOrToken = false;
    keyHandedOver = false;
}

void KeyMaterial::rememberCardPin(std::string_view clearPin)
{
    m_cardPin.assign(clearPin);
    m_session.Scramble(m_cardPin);
}

SecureString KeyMaterial::rememberedCardPin() const
{
    SecureString pin = m_cardPin.clone();
    m_session.Scramble(pin);
    return pin;
}

} // namespace vmq
