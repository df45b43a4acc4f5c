// crypto_bench: throughput of the crypto classes beside OpenSSL's raw EVP speed on the same
// 64 MiB buffer. Each figure is the best of several runs.

#include "crypto/AES.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/Hash.h"
#include "crypto/LbSHA1.h"

#include <QBuffer>
#include <QByteArray>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
// 64u << 20 is 67,108,864 bytes. It sizes both buffers, every hash and cipher call, and the
// divisor in the throughput figure.
constexpr size_t kSize = 64u << 20;
constexpr int kRuns = 7;

// Times one call of run and divides the fixed buffer size in MiB by the seconds taken, so run must
// process exactly kSize bytes; for example, 64 MiB in 0.5 s gives 128 MB/s.
double mbps(const std::function<void()>& run)
{
    auto t0 = std::chrono::steady_clock::now();
    run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(kSize) / (1 << 20) / s;
}

// Ours and the reference run in turn, so that a busy machine slows both alike; best of each.
void compare(const char* what, const std::function<void()>& ours, const char* refName,
    const std::function<void()>& ref)
{
    // Best means highest throughput, so both figures start at zero and keep the maximum.
    double bestOurs = 0, bestRef = 0;
    for (int i = 0; i < kRuns; ++i) {
        bestOurs = std::max(bestOurs, mbps(ours));
        bestRef = std::max(bestRef, mbps(ref));
    }
    // A ratio above 1 means our class was faster than the OpenSSL reference.
    std::printf("%-34s %9.1f MB/s   %-22s %9.1f MB/s   ratio %.3f\n", what, bestOurs, refName, bestRef,
        bestOurs / bestRef);
}

// Encrypts the whole buffer in one update with padding off; kSize is a multiple of both the 8-byte
// and 16-byte block sizes, so the output is exactly kSize bytes. The context is created and freed
// inside each timed run, so its setup cost is counted.
void evpCipher(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
    const unsigned char* in, unsigned char* out)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_EncryptUpdate(ctx, out, &len, in, int(kSize));
    EVP_CIPHER_CTX_free(ctx);
}
} // namespace

int main()
{
    std::vector<unsigned char> data(kSize), out(kSize);
    RAND_bytes(data.data(), int(kSize));
    std::printf("crypto_bench: %zu MiB buffer, best of %d runs\n", kSize >> 20, kRuns);

    // SHA-1
    unsigned char digest[20];
    auto shaRef = [&] {
        unsigned int n = 0;
        EVP_Digest(data.data(), kSize, digest, &n, EVP_sha1(), nullptr);
    };
    // The whole buffer goes into one Calc call, between Init and Done.
    compare("SHA-1 THash_SHA1", [&] {
        vmq::THash_SHA1 h;
        h.Init();
        h.Calc(data.data(), std::int64_t(kSize));
        h.Done();
    }, "EVP sha1", shaRef);
    // Copied once, outside any timing, so the stream-based classes can read the same bytes through
    // a QBuffer.
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(kSize));
    // A fresh QBuffer is opened in every run, so each hash starts reading at offset 0.
    compare("SHA-1 TLbSHA1.HashStream (1 KiB)", [&] {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        vmq::TLbSHA1 sha;
        sha.HashStream(buffer);
    }, "EVP sha1", shaRef);

    // Blowfish cmCTS against OpenSSL's Blowfish-CBC, the same work per block.
    vmq::TCipher_Blowfish bf;
    bf.InitKey("benchmark key");
    auto bfOurs = [&] { bf.EncodeBuffer(data.data(), out.data(), kSize); };
    unsigned char bfKey[20] = {}, iv[16] = {};
    // In OpenSSL 3, Blowfish lives in the legacy provider. Once any provider is loaded explicitly,
    // the default provider is no longer loaded automatically, so it is loaded here too for SHA-1
    // and AES.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    // Fetched only when the legacy provider loaded; otherwise the low-level Blowfish API below is
    // used instead.
    EVP_CIPHER* bfCbc = legacy ? EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr) : nullptr;
    if (bfCbc) {
        compare("Blowfish cmCTS EncodeBuffer", bfOurs, "EVP bf-cbc (legacy)",
            [&] { evpCipher(bfCbc, bfKey, iv, data.data(), out.data()); });
        EVP_CIPHER_free(bfCbc);
    } else {
        // Uses the same 20-byte key and iv arrays as the EVP path, so either reference does the
        // same amount of work.
        BF_KEY key;
        BF_set_key(&key, 20, bfKey);
        compare("Blowfish cmCTS EncodeBuffer", bfOurs, "BF_cbc_encrypt",
            [&] { BF_cbc_encrypt(data.data(), out.data(), long(kSize), &key, iv, BF_ENCRYPT); });
    }

    // AES-256 stream encryption, memory stream to memory stream.
    QByteArray cipherBytes;
    // Reserving up front keeps the destination from reallocating while the encrypted output is
    // written during timing.
    cipherBytes.reserve(qsizetype(kSize + 64));
    unsigned char aesKey[32] = {};
    compare("AES-256 EncryptStreamAES", [&] {
        QBuffer source(&bytes), dest(&cipherBytes);
        source.open(QIODevice::ReadOnly);
        dest.open(QIODevice::WriteOnly);
        vmq::EncryptStreamAES(source, dest, "benchmark key", false, false, 1);
    }, "EVP aes-256-cbc", [&] { evpCipher(EVP_aes_256_cbc(), aesKey, iv, data.data(), out.data()); });

    // A null handle means that load failed, so there is nothing to unload.
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
    if (deflt)
        OSSL_PROVIDER_unload(deflt);
    return 0;
}
