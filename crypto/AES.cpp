/*
 * Implements the AES-256-CBC text and stream forms on OpenSSL's EVP interface. AesCbc holds one
 * CBC chain that carries across Process calls, so data cut into chunks gives the same ciphertext
 * as one pass. The stream routines read the source in 64 KiB chunks, zero-fill only the last chunk
 * to whole blocks, and can write or read an 8-byte little-endian length that lets the decoder drop
 * the fill. The public wrappers turn any exception into a logged false.
 */
#include "crypto/AES.h"
#include "platform/FailureLog.h"

#include "core/SecureString.h"
#include "core/TextHelpers.h"
#include "crypto/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vmq {

namespace {
constexpr size_t kBlock = AesStringForm::kBlockSize;
constexpr size_t kChunk = 64 * 1024; // stream chunks, a multiple of the block size

const char kInvalidSize[] = "Invalid buffer size for decryption";
const char kReadError[] = "Stream read error";
const char kWriteError[] = "Stream write error";

// One CBC chain under a key text. The key and vector buffers are wiped as soon as OpenSSL has
// taken them; the expanded key goes with the context, which OpenSSL cleanses when freed.
class AesCbc {
public:
    AesCbc(std::string_view keyText, bool encrypt)
        : m_ctx(EVP_CIPHER_CTX_new())
    {
        if (!m_ctx)
            throw std::bad_alloc();
        // Uses the first 32 bytes of the key text and zero-fills any shortfall; a 10-byte key text
        // gets 22 zero bytes.
        SecureString key(keyText.substr(0, 32));
        key.append(std::string(32 - key.size(), '\0'));
        unsigned char iv[kBlock] = {};
        int ok = EVP_CipherInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr,
            reinterpret_cast<const unsigned char*>(key.data()), iv, encrypt ? 1 : 0);
        key.wipe();
        OPENSSL_cleanse(iv, sizeof iv);
        if (ok != 1)
            throw EAESError("AES initialisation failed");
        // With padding off, each update returns exactly the bytes it is given, which Process
        // checks. The caller must therefore pass whole blocks.
        EVP_CIPHER_CTX_set_padding(m_ctx, 0);
    }
    ~AesCbc() { EVP_CIPHER_CTX_free(m_ctx); }
    AesCbc(const AesCbc&) = delete;
    AesCbc& operator=(const AesCbc&) = delete;

    // Whole blocks only; in and out may be the same.
    void Process(const unsigned char* in, unsigned char* out, size_t size)
    {
        while (size > 0) {
            // The cap keeps each call within int range: 2^30 bytes, a multiple of 16.
            int chunk = int(std::min<size_t>(size, 1u << 30));
            int outLen = 0;
            if (EVP_CipherUpdate(m_ctx, out, &outLen, in, chunk) != 1 || outLen != chunk)
                throw EAESError("AES failed");
            in += chunk;
            out += chunk;
            size -= size_t(chunk);
        }
    }

private:
    EVP_CIPHER_CTX* m_ctx;
};

// A byte buffer that is wiped when it goes.
struct WipedBuffer {
    std::vector<unsigned char> bytes;
    explicit WipedBuffer(size_t n)
        : bytes(n, 0)
    {
    }
    ~WipedBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    unsigned char* data() { return bytes.data(); }
};

void putLength(std::int64_t value, unsigned char* out)
{
    // Least significant byte first: 20 becomes 14 00 00 00 00 00 00 00 (hex).
    for (size_t i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(std::uint64_t(value) >> (8 * i));
}

std::int64_t getLength(const unsigned char* in)
{
    std::uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v |= std::uint64_t(in[i]) << (8 * i);
    return std::int64_t(v);
}

void readFull(QIODevice& stream, unsigned char* out, size_t size)
{
    while (size > 0) {
        qint64 got = stream.read(reinterpret_cast<char*>(out), qint64(size));
        // End of data (0) is an error like a failed read (-1), so a short stream throws instead of
        // returning partial data.
        if (got <= 0)
            throw EAESError(kReadError);
        out += got;
        size -= size_t(got);
    }
}

void writeFull(QIODevice& stream, const unsigned char* data, size_t size)
{
    while (size > 0) {
        qint64 put = stream.write(reinterpret_cast<const char*>(data), qint64(size));
        if (put <= 0)
            throw EAESError(kWriteError);
        data += put;
        size -= size_t(put);
    }
}

// Reports as a block-by-block loop would: whenever at least one step of bytes was processed
// since the last report.
class Progress {
public:
    Progress(const TAESProgress& callback, std::int64_t count, std::int32_t callerValue)
        : m_callback(callback)
        , m_step(std::max<std::int64_t>(1, count / 100))
        , m_callerValue(callerValue)
    {
        report(0);
    }
    void blocksDone(std::int64_t processedBefore, size_t bytes)
    {
        if (!m_callback)
            return;
        for (size_t b = kBlock; b <= bytes; b += kBlock) {
            std::int64_t now = processedBefore + std::int64_t(b);
            if (now - m_last >= m_step)
                report(now);
        }
    }
    void report(std::int64_t processed)
    {
        m_last = processed;
        if (m_callback)
            m_callback(processed, m_callerValue);
    }

private:
    // Holds a reference to the caller's callback, which must outlive this object.
    const TAESProgress& m_callback;
    std::int64_t m_step;
    std::int32_t m_callerValue;
    std::int64_t m_last = 0;
};

void encryptStream(QIODevice& source, QIODevice& dest, std::string_view keyText, bool writeLength,
    std::int32_t callerValue, const TAESProgress& callback)
{
    if (!source.seek(0))
        throw EAESError(kReadError);
    const std::int64_t count = source.size();
    // An empty source writes nothing, not even the length field.
    if (count <= 0)
        return;
    if (writeLength) {
        unsigned char len[8];
        putLength(count, len);
        writeFull(dest, len, sizeof len);
    }
    Progress progress(callback, count, callerValue);
    AesCbc aes(keyText, true);
    WipedBuffer buffer(kChunk);
    std::int64_t done = 0;
    while (done < count) {
        size_t chunk = size_t(std::min<std::int64_t>(std::int64_t(kChunk), count - done));
        readFull(source, buffer.data(), chunk);
        // kChunk is a multiple of 16, so only the last chunk needs fill. For 70005 bytes the
        // second chunk of 4469 bytes is padded to 4480 with 11 zero bytes.
        size_t padded = (chunk + kBlock - 1) / kBlock * kBlock; // only the last chunk is short
        std::memset(buffer.data() + chunk, 0, padded - chunk);
        aes.Process(buffer.data(), buffer.data(), padded);
        writeFull(dest, buffer.data(), padded);
        progress.blocksDone(done, chunk / kBlock * kBlock); // the zero-filled tail is not counted
        done += std::int64_t(chunk);
    }
    progress.report(count);
}

void decryptStream(QIODevice& source, QIODevice& dest, std::string_view keyText, bool readLength,
    bool keepPosition, std::int32_t callerValue, const TAESProgress& callback)
{
    if (!keepPosition && !source.seek(0))
        throw EAESError(kReadError);
    // Counts from the current position, which is 0 unless keepPosition kept it.
    std::int64_t count = source.size() - source.pos();
    if (count <= 0)
        return;
    std::int64_t outputSize = count;
    if (readLength) {
        unsigned char len[8];
        readFull(source, len, sizeof len);
        count -= 8;
        outputSize = getLength(len);
        // A length beyond the data would leave the output short of what it claims.
        if (outputSize < 0 || outputSize > count)
            throw EAESError(kInvalidSize);
    }
    // After the length field the ciphertext must be whole blocks.
    if (count % std::int64_t(kBlock) != 0)
        throw EAESError(kInvalidSize);
    Progress progress(callback, count, callerValue);
    AesCbc aes(keyText, false);
    WipedBuffer buffer(kChunk);
    std::int64_t done = 0, written = 0;
    while (done < count) {
        size_t chunk = size_t(std::min<std::int64_t>(std::int64_t(kChunk), count - done));
        readFull(source, buffer.data(), chunk);
        aes.Process(buffer.data(), buffer.data(), chunk);
        // Drops the zero fill. With length 70005 and 70016 bytes of ciphertext, the second chunk
        // decrypts 4480 bytes but keeps only 70005 - 65536 = 4469. Without a length field
        // outputSize equals count, so the fill is written too.
        size_t keep = size_t(std::min<std::int64_t>(std::int64_t(chunk), outputSize - written));
        writeFull(dest, buffer.data(), keep);
        written += std::int64_t(keep);
        progress.blocksDone(done, chunk);
        done += std::int64_t(chunk);
    }
    progress.report(count);
}
} // namespace

std::string AesStringForm::Seal(std::string_view plain, std::string_view keyText)
{
    // Rounds up to whole blocks: 20 bytes of text give 2 blocks and a 40-byte form, and empty text
    // gives just the 8-byte length.
    const size_t blocks = (plain.size() + kBlock - 1) / kBlock;
    std::string out(kLengthSize + blocks * kBlock, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    putLength(std::int64_t(plain.size()), p);
    if (!plain.empty())
        std::memcpy(p + kLengthSize, plain.data(), plain.size());
    AesCbc aes(keyText, true);
    aes.Process(p + kLengthSize, p + kLengthSize, blocks * kBlock);
    return out;
}

std::string AesStringForm::Open(std::string_view sealed, std::string_view keyText)
{
    if (sealed.size() < kLengthSize || (sealed.size() - kLengthSize) % kBlock != 0)
        throw EAESError(kInvalidSize);
    const auto* p = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::int64_t length = getLength(p);
    const size_t cipherSize = sealed.size() - kLengthSize;
    // The length cannot exceed the ciphertext, so the substring below stays inside the decrypted
    // buffer.
    if (length < 0 || std::uint64_t(length) > cipherSize)
        throw EAESError(kInvalidSize);
    // The full decryption, fill included, sits in a buffer that is wiped on return.
    WipedBuffer plain(cipherSize);
    AesCbc aes(keyText, false);
    aes.Process(p + kLengthSize, plain.data(), cipherSize);
    return std::string(reinterpret_cast<const char*>(plain.data()), size_t(length));
}

std::string EncryptStringAES(std::string_view text, std::string_view keyText)
{
    // Empty text gives an empty string, not a sealed form of length 0; DecryptStringAES maps empty
    // input back to empty.
    if (text.empty())
        return {};
    SecureString sealed(AesStringForm::Seal(text, keyText));
    return Base64Encode(sealed.view());
}

std::string DecryptStringAES(std::string_view base64, std::string_view keyText)
{
    if (base64.empty())
        return {};
    SecureString sealed(Base64DecodeStr(base64));
    // Decoded bytes that TrimText reduces to nothing give an empty result instead of an exception
    // from Open.
    if (TrimText(sealed.view()).empty())
        return {};
    return AesStringForm::Open(sealed.view(), keyText);
}

bool EncryptStreamAES(QIODevice& source, QIODevice& dest, std::string_view keyText, bool writeLength,
    bool rewindDest, std::int32_t callerValue, const TAESProgress& progress)
{
    bool ok = true;
    try {
        encryptStream(source, dest, keyText, writeLength, callerValue, progress);
    } catch (...) {
        LogCaughtException("encrypting a stream");
        ok = false;
    }
    // The destination is rewound only on request, even after a failure.
    if (rewindDest)
        dest.seek(0);
    return ok;
}

bool DecryptStreamAES(QIODevice& source, QIODevice& dest, std::string_view keyText, bool readLength,
    bool keepPosition, std::int32_t callerValue, const TAESProgress& progress)
{
    bool ok = true;
    try {
        decryptStream(source, dest, keyText, readLength, keepPosition, callerValue, progress);
    } catch (...) {
        LogCaughtException("decrypting a stream");
        ok = false;
    }
    // Unlike encryption, the destination is always rewound, also after a failure.
    dest.seek(0);
    return ok;
}

} // namespace vmq
