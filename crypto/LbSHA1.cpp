/*
 * Computes SHA-1 digests through THash_SHA1. Each hash call starts a fresh hash and replaces the
 * 20-byte result in m_digest, which GetDigest copies out. Streams are read through the 1 KiB
 * member buffer, which is wiped after each stream. The destructor wipes the buffer and the digest
 * again.
 */
#include "crypto/LbSHA1.h"

#include "crypto/Hash.h"

#include <QFile>
#include <QIODevice>

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

namespace vmq {

TLbSHA1::~TLbSHA1()
{
    OPENSSL_cleanse(m_buffer, sizeof m_buffer);
    OPENSSL_cleanse(m_digest, sizeof m_digest);
}

void TLbSHA1::HashBuffer(const void* data, size_t size)
{
    THash_SHA1 sha;
    sha.Calc(data, std::int64_t(size));
    sha.Done();
    std::copy_n(sha.DigestKey(), kDigestSize, m_digest);
}

void TLbSHA1::HashString(std::string_view text)
{
    HashBuffer(text.data(), text.size());
}

void TLbSHA1::HashStream(QIODevice& stream)
{
    THash_SHA1 sha;
    for (;;) {
        qint64 got = stream.read(reinterpret_cast<char*>(m_buffer), kReadBufferSize);
        if (got <= 0)
            break;
        sha.Calc(m_buffer, got);
    }
    // The buffer is wiped before the hash is finished, so no stream content stays in the object
    // once the digest is taken.
    OPENSSL_cleanse(m_buffer, sizeof m_buffer);
    sha.Done();
    std::copy_n(sha.DigestKey(), kDigestSize, m_digest);
}

void TLbSHA1::HashFile(const std::string& fileName)
{
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + fileName + "\". " + file.errorString().toStdString());
    HashStream(file);
}

void TLbSHA1::GetDigest(std::uint8_t* out) const
{
    std::copy_n(m_digest, kDigestSize, out);
}

} // namespace vmq
