// The engine's figures: AES-XTS sector throughput of its data path beside OpenSSL's own
// aes-256-xts on the same buffer, and the time of one password check at the default cost.

#include "container/EngineSettings.h"
#include "container/KeySlot.h"
#include "container/SectorCiphers.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vmqe;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kBuffer = 256u << 20;

double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// What a careful caller of EVP writes for sector-wise XTS: one keyed context, a new tweak per sector.
double evpRate(const SecureBytes& key, uint32_t ss, std::vector<uint8_t>& buf)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, key.data(), nullptr);
    auto start = Clock::now();
    uint8_t iv[16];
    int outl = 0;
    for (size_t off = 0; off < buf.size(); off += ss) {
        uint64_t sector = off / ss;
        std::memset(iv, 0, sizeof iv);
        std::memcpy(iv, &sector, 8);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(ctx, buf.data() + off, &outl, buf.data() + off, int(ss));
    }
    double t = seconds(start);
    EVP_CIPHER_CTX_free(ctx);
    return double(buf.size()) / t;
}

double engineRate(const SecureBytes& key, uint32_t ss, AesBackend backend, std::vector<uint8_t>& buf)
{
    auto cipher = makeSectorCipher(12, key, ss, backend);
    auto start = Clock::now();
    // The driver hands over requests of up to 1 MiB.
    for (size_t off = 0; off < buf.size(); off += 1 << 20)
        cipher->encrypt(off / ss, buf.data() + off, 1 << 20);
    return double(buf.size()) / seconds(start);
}


} // namespace

int main()
{
    // The default cost, unaffected by any settings file of the machine.
    char tmpl[] = "/tmp/engine-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    ::setenv("VMQ_SYSTEM_ROOT", tmpl, 1);

    SecureBytes key(64);
    RAND_bytes(key.data(), 64);
    std::vector<uint8_t> buf(kBuffer, 0x5A);
    std::printf("AES-256-XTS over %zu MiB (processor AES instructions: %s)\n", kBuffer >> 20,
                EngineSettings::aesNiHardwarePresent() ? "yes" : "no");
    for (uint32_t ss : {512u, 4096u}) {
        double evp = 0, eng = 0;
        for (int round = 0; round < 3; ++round) {  // best of three
            evp = std::max(evp, evpRate(key, ss, buf));
            eng = std::max(eng, engineRate(key, ss, AesBackend::Auto, buf));
        }
        double soft = engineRate(key, ss, AesBackend::Software, buf);
        std::printf("  %4u-byte sectors: engine %8.1f MiB/s, EVP aes-256-xts %8.1f MiB/s, ratio %.3f (goal >= 0.9); "
                    "without AES instructions %7.1f MiB/s\n",
                    ss, eng / 1048576, evp / 1048576, eng / evp, soft / 1048576);
    }

    KdfParams kdf = EngineSettings::defaultKdf();
    uint8_t salt[32];
    RAND_bytes(salt, sizeof salt);
    SecureBytes kek;
    double t = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        deriveKek("a password of the usual length", kdf, salt, sizeof salt, kek);
        t = std::min(t, seconds(start));
    }
    std::printf("One password check at the default cost (%s, %s): %.0f ms\n",
                kdf.kind == KdfParams::Scrypt ? "scrypt" : "PBKDF2-SHA-512",
                kdf.kind == KdfParams::Scrypt
                    ? ("N=2^" + std::to_string(kdf.p1) + " r=" + std::to_string(kdf.p2) + " p=" + std::to_string(kdf.p3)).c_str()
                    : (std::to_string(kdf.p1) + " iterations").c_str(),
                t * 1000);
    ::rmdir(tmpl);
    return 0;
}
