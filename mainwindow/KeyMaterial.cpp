#include "mainwindow/KeyMaterial.h"

#include "mainwindow/KeyScramble.h"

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

KeyMaterial::KeyMaterial(const SecureString& sessionPad)
    : m_pad(sessionPad)
{
    reserveAndLock(m_currentKey);
    reserveAndLock(m_cachedPassword);
}

KeyMaterial::~KeyMaterial()
{
    wipeAll();
    unlock(m_currentKey);
    unlock(m_cachedPassword);
}

bool KeyMaterial::hasKey() const
{
    if (m_currentKey.empty())
        return false;
    // Looks at the unscrambled first three characters without making a clear copy.
    if (m_currentKey.size() < 3)
        return true;
    for (size_t i = 0; i < 3; ++i) {
        if (ScrambledCharAt(m_currentKey.view(), i, m_pad.view()) != '#')
            return true;
    }
    return false;
}

void KeyMaterial::setCurrentKey(std::string_view clearKey)
{
    m_currentKey.assign(clearKey);
    scramble(m_currentKey);
}

void KeyMaterial::SetCachedPassword(std::string_view clearKey, const std::string& keyFile)
{
    keyFromKeyFile = true;
    setCurrentKey(clearKey);
    keyFilePath = keyFile;
}

void KeyMaterial::ClearCurrentKey()
{
    m_currentKey.wipe();
    setCurrentKey(NoKeyFiller());
    keyHandedOver = false;
    keyFromKeyFile = false;
}

SecureString KeyMaterial::clearCurrentKeyCopy() const
{
    SecureString copy = m_currentKey.clone();
    scramble(copy);
    return copy;
}

void KeyMaterial::wipeAll()
{
    m_currentKey.wipe();
    m_cachedPassword.wipe();
    rememberedCardPin.wipe();
    keyFromKeyFile = false;
    keyFromCardOrToken = false;
    keyHandedOver = false;
}

void KeyMaterial::scrambleCurrent()
{
    scramble(m_currentKey);
}

void KeyMaterial::scramble(SecureString& text) const
{
    ScrambleInPlace(text.data(), text.size(), m_pad.view());
}

} // namespace vmq
