/*
 * Tests TLbSHA1 hashing a string, a buffer, a Qt stream from its current position and a file given
 * by path. Results are checked against fixed SHA-1 digests and against OpenSSL's SHA1. GetDigest
 * writes the 20 bytes of the last hash, and hexOf prints them as upper-case hex.
 */
#include "crypto/LbSHA1.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

using namespace vmq;

namespace {
std::string hexOf(const TLbSHA1& sha)
{
    std::uint8_t d[20];
    sha.GetDigest(d);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : d) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
} // namespace

TEST(TLbSHA1, BufferAndString)
{
    TLbSHA1 sha;
    sha.HashString("abc");
    EXPECT_EQ(hexOf(sha), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    sha.HashBuffer("", 0);
    EXPECT_EQ(hexOf(sha), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(TLbSHA1::Version(), "2.07");
}

TEST(TLbSHA1, StreamFromItsPositionMatchesOpenSsl)
{
    QByteArray data(5000, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));

    // Start points lie on both sides of 1024, at the last byte and at the end, and the digest must
    // cover only the bytes from the seek position on.
    const qint64 starts[] = {0, 1, 1023, 1024, 4999, 5000};
    for (qint64 start : starts) {
        buffer.seek(start);
        TLbSHA1 sha;
        sha.HashStream(buffer);
        unsigned char expected[20];
        SHA1(reinterpret_cast<const unsigned char*>(data.constData()) + start, size_t(data.size() - start), expected);
        std::uint8_t got[20];
        sha.GetDigest(got);
        EXPECT_EQ(0, memcmp(got, expected, 20)) << "start " << start;
    }
    // A stream at its end gives the digest of nothing.
    TLbSHA1 sha;
    buffer.seek(data.size());
    sha.HashStream(buffer);
    EXPECT_EQ(hexOf(sha), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(TLbSHA1, FileAndMissingFile)
{
    QTemporaryDir dir;
    QString path = dir.filePath("drive.vmq");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    TLbSHA1 sha;
    sha.HashFile(path.toStdString());
    EXPECT_EQ(hexOf(sha), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // A path that cannot be opened must throw std::runtime_error.
    EXPECT_THROW(sha.HashFile(dir.filePath("missing.vmq").toStdString()), std::runtime_error);
}
