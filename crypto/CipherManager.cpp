/*
 * Keeps one lazily created cipher with its mode, hash-key flag and class, plus the registry that
 * maps names to cipher classes. Settings live on the manager and are copied into the cipher when
 * it exists or when Cipher() creates it. Changing the class discards the cipher, and with it the
 * key.
 */
#include "crypto/CipherManager.h"

#include "crypto/HashManager.h"

namespace vmq {

TCipherRegistry& CipherRegistry()
{
    // Filled once through function-static initialisation; the empty group makes Description just
    // the key-size text.
    static TCipherRegistry registry = [] {
        TCipherRegistry r;
        r.Register(&TCipher_Blowfish::Class(), "Blowfish", "");
        return r;
    }();
    return registry;
}

TCipherManager::~TCipherManager() = default; // the cipher wipes itself

void TCipherManager::SetMode(TCipherMode mode)
{
    m_mode = mode;
    if (m_cipher)
        m_cipher->SetMode(mode);
}

void TCipherManager::SetIncludeHashKey(bool on)
{
    m_includeHashKey = on;
    if (m_cipher)
        m_cipher->SetFlag(TCipher::flIncludeHashKey, on);
}

TCipherClassRef TCipherManager::CipherClass() const
{
    return m_class ? m_class : &TCipher_Blowfish::Class();
}

void TCipherManager::SetCipherClass(TCipherClassRef cls)
{
    if (cls == m_class)
        return;
    // Dropping the cipher loses its key, so InitKey must run again; choosing TCipher_Blowfish
    // while m_class is still null also counts as a change here.
    m_cipher.reset();
    m_class = cls;
}

TCipher& TCipherManager::Cipher()
{
    if (!m_cipher) {
        m_cipher = CipherClass()->create();
        m_cipher->SetMode(m_mode);
        m_cipher->SetFlag(TCipher::flIncludeHashKey, m_includeHashKey);
    }
    return *m_cipher;
}

void TCipherManager::InitKey(std::string_view keyText, const void* vector)
{
    TCipher& cipher = Cipher();
    // A hash manager with no class yet selects THash_CRC32 in HashClass(); without a manager the
    // cipher keeps the hash class it already had.
    if (m_hashManager)
        cipher.SetHashClass(m_hashManager->HashClass());
    cipher.InitKey(keyText, vector);
}

std::string TCipherManager::Algorithm() const
{
    return CipherRegistry().NameOf(CipherClass());
}

void TCipherManager::SetAlgorithm(std::string_view name)
{
    TCipherClassRef cls = CipherRegistry().FindByName(name);
    // Unknown names fall back to Blowfish rather than leaving the selection alone.
    SetCipherClass(cls ? cls : &TCipher_Blowfish::Class());
}

std::string TCipherManager::Description() const
{
    TCipherClassRef cls = CipherClass();
    // Blowfish gives 56 * 8 = 448, so the result is "448 Bit Schlüssel" with no group prefix.
    return CipherRegistry().Describe(cls, std::to_string(cls->maxKeySize * 8) + " Bit Schlüssel");
}

bool TCipherManager::HasStoredCipher() const
{
    return m_class && m_class != &TCipher_Blowfish::Class();
}

std::string TCipherManager::StoredCipher() const
{
    return HasStoredCipher() ? std::string(m_class->className) : std::string();
}

void TCipherManager::ReadStoredCipher(std::string_view className)
{
    // An unregistered or differently cased class name leaves the current class and cipher
    // untouched.
    if (TCipherClassRef cls = CipherRegistry().FindByClassName(className))
        SetCipherClass(cls);
}

} // namespace vmq
