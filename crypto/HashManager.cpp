/*
 * Keeps the selected hash class and a digest buffer sized to it, falling back to THash_CRC32
 * whenever no class has been chosen. Calculations run through the class's one-shot CalcBuffer and
 * land in that buffer, and the registry turns names into classes for Algorithm, Description and
 * the stored form value.
 */
#include "crypto/HashManager.h"

#include <openssl/crypto.h>

namespace vmq {

THashRegistry& HashRegistry()
{
    static THashRegistry registry = [] {
        THashRegistry r;
        r.Register(&THash_SHA1::Class(), "Secure Hash Algorithm 1", "Hash");
        r.Register(&THash_CRC32::Class(), "CRC-32", "Checksum");
        return r;
    }();
    return registry;
}

THashManager::~THashManager()
{
    wipeDigest();
}

void THashManager::wipeDigest()
{
    if (!m_digest.empty())
        OPENSSL_cleanse(m_digest.data(), m_digest.size());
}

THashClassRef THashManager::HashClass()
{
    // A getter that may select a class, which also sizes the digest buffer.
    if (!m_class)
        SetHashClass(&THash_CRC32::Class());
    return m_class;
}

void THashManager::SetHashClass(THashClassRef cls)
{
    if (!cls)
        cls = &THash_CRC32::Class();
    // Reselecting the current class keeps the digest; a new class wipes the old bytes and
    // zero-fills a buffer of the new size, 20 for SHA-1 or 4 for CRC-32.
    if (cls == m_class)
        return;
    m_class = cls;
    wipeDigest();
    m_digest.assign(size_t(cls->digestSize), 0);
}

void THashManager::CalcBuffer(const void* data, std::int64_t size)
{
    // HashClass() is evaluated before m_digest.data() under C++17 sequencing, so the buffer
    // already has the class's size when it is written.
    HashClass()->CalcBuffer(m_digest.data(), data, size);
}

void THashManager::CalcString(std::string_view text)
{
    HashClass()->CalcString(m_digest.data(), text);
}

int THashManager::DigestSize()
{
    return HashClass()->digestSize;
}

std::string THashManager::DigestText(int form) const
{
    // Empty until a class is selected, since only SetHashClass sizes the buffer.
    if (m_digest.empty())
        return {};
    return DigestToText(m_digest.data(), m_digest.size(), form);
}

std::string THashManager::Algorithm()
{
    return HashRegistry().NameOf(HashClass());
}

void THashManager::SetAlgorithm(std::string_view name)
{
    // FindByName gives null for an unknown name, which SetHashClass turns into CRC-32.
    SetHashClass(HashRegistry().FindByName(name)); // unknown names give the default class
}

std::string THashManager::Description()
{
    THashClassRef cls = HashClass();
    // SHA-1 gives "Hash, 160bit Digestsize" and CRC-32 "Checksum, 32bit Digestsize".
    return HashRegistry().Describe(cls, std::to_string(cls->digestSize * 8) + "bit Digestsize");
}

bool THashManager::HasStoredHash() const
{
    // A manager left on CRC-32, whether chosen or defaulted, stores nothing.
    return m_class && m_class != &THash_CRC32::Class();
}

std::string THashManager::StoredHash() const
{
    return HasStoredHash() ? std::string(m_class->className) : std::string();
}

void THashManager::ReadStoredHash(std::string_view className)
{
    if (THashClassRef cls = HashRegistry().FindByClassName(className))
        SetHashClass(cls);
}

} // namespace vmq
