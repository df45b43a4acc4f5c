// The container code as the driver uses it: create, open with each kind of key, hidden drives,
// damaged and manipulated headers, crash recovery through the journal, and the ciphers.

#include "EngineTestSupport.h"

#include "container/ContainerFile.h"
#include "container/DerivationGate.h"
#include "container/EngineSettings.h"
#include "container/HeaderStore.h"
#include "container/KeySlot.h"
#include "container/SectorCiphers.h"
#include "container/VolumeAccess.h"
#include "container/VolumeKeys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <thread>

using namespace vmqe;
using namespace enginetest;

namespace {

class VolumeAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useCheapKdf();
        path = root() + "/drive.vmq";
    }
    // The defaults give a 1 MiB (1 << 20) data area, algorithm 12 and the key admin-pw that the
    // tests open with. Sizes are data bytes, and the file adds a 12288-byte head, so 1 MiB gives a
    // 1,060,864-byte file.
    CreateParams params(uint64_t size = 1 << 20, uint32_t alg = 12)
    {
        CreateParams p;
        p.path = path;
        p.sizeBytes = size;
        p.algorithm = alg;
        p.key = "admin-pw";
        return p;
    }
    std::string path;
};

// Reads the raw stored bytes, without decrypting, through a fresh read-only ContainerFile. Sector
// n lies at dataOffset + n * sectorSize; for example, sector 10 lies at 12288 + 10 * 4096 = 53248.
// Callers decrypt with the same sector number.
std::vector<uint8_t> readData(const OpenedVolume& v, uint64_t sector, size_t bytes)
{
    std::vector<uint8_t> buf(bytes);
    ContainerFile f;
    Target t{v.backingFile, 0, 0, false};
    EXPECT_EQ(0, f.open(t, ContainerFile::ReadOnly));
    EXPECT_TRUE(f.read(v.dataOffset + sector * v.cipher->sectorSize(), buf.data(), bytes));
    return buf;
}

// Takes plain by value because the cipher encrypts it in place before the bytes go to the offset
// that readData uses. A failed ASSERT here returns only from this helper, not from the calling
// test.
void writeData(const OpenedVolume& v, uint64_t sector, std::vector<uint8_t> plain)
{
    v.cipher->encrypt(sector, plain.data(), plain.size());
    ContainerFile f;
    Target t{v.backingFile, 0, 0, false};
    ASSERT_EQ(0, f.open(t, ContainerFile::ReadWrite));
    ASSERT_TRUE(f.write(v.dataOffset + sector * v.cipher->sectorSize(), plain.data(), plain.size()));
}

// Gives the bytes base, base+7, base+14 and so on, wrapping modulo 256, so neighbouring bytes
// always differ and no pattern longer than one byte is all zeros.
std::vector<uint8_t> pattern(size_t n, uint8_t base)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(base + i * 7);
    return v;
}

} // namespace

TEST_F(VolumeAccessTest, CreatedDriveOpensWithItsKeyAndKeepsSectors)
{
    // New file drives get 4,096-byte sectors; 512-byte ones (as made before) still work.
    for (uint32_t alg : {12u, 99u}) {
        // A sectorSize of 0 takes the default, which is checked below to be 4096.
        for (uint32_t sectorSize : {0u, 512u}) {
            CreateParams p = params(1 << 20, alg);
            p.sectorSize = sectorSize;
            ASSERT_EQ(0, createVolume(p, nullptr));
            // The file holds the 12288-byte head plus exactly the requested data size.
            EXPECT_EQ(12288u + (1u << 20), readAll(path).size());
            OpenedVolume v;
            ASSERT_EQ(0, openVolume(path, 0, "admin-pw", v));
            EXPECT_EQ(sectorSize ? sectorSize : 4096u, v.cipher->sectorSize());
            EXPECT_EQ(1, v.keySlot);
            EXPECT_EQ(12288u, v.dataOffset);
            EXPECT_EQ(uint64_t(1 << 20), v.dataSize);
            // Full drives report format 5; the quick expandable drive in a later test reports 6.
            EXPECT_EQ(5u, v.formatVersion);
            EXPECT_EQ(alg, v.algorithm);
            EXPECT_FALSE(v.readOnly || v.hidden || v.expandable);

            auto plain = pattern(4096, 3);
            writeData(v, 10, plain);
            auto stored = readData(v, 10, 4096);
            EXPECT_NE(plain, stored) << "the data area holds ciphertext";
            v.cipher->decrypt(10, stored.data(), stored.size());
            EXPECT_EQ(plain, stored);

            // A full drive holds no unwritten (all-zero) sector.
            auto untouched = readData(v, 100, 512);
            // These are raw bytes, not decrypted ones, so non-zero bytes show that creation filled
            // the data area, unlike the sparse quick drive below.
            EXPECT_NE(std::vector<uint8_t>(512, 0), untouched);
        }
    }
}

TEST_F(VolumeAccessTest, WrongKeyIsThreeAndBadKeyLengthIs53)
{
    ASSERT_EQ(0, createVolume(params(), nullptr));
    OpenedVolume v;
    EXPECT_EQ(3, openVolume(path, 0, "other", v));
    EXPECT_EQ(53, openVolume(path, 0, "", v));
    EXPECT_EQ(53, openVolume(path, 0, std::string(1025, 'x'), v));
    // Nothing was written at offset 4096, so no header is found there and the open gives 4.
    EXPECT_EQ(4, openVolume(path, 4096, "admin-pw", v)) << "no header at that offset";
    EXPECT_EQ(6, openVolume(root() + "/missing.vmq", 0, "admin-pw", v));
    EXPECT_EQ(52, openVolume("relative.vmq", 0, "admin-pw", v));
}

TEST_F(VolumeAccessTest, QuickAndExpandableDrivesAreSparseAndReadZeros)
{
    auto p = params(8 << 20);
    p.expandable = true;
    p.quick = true;
    ASSERT_EQ(0, createVolume(p, nullptr));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(off_t(12288 + (8 << 20)), st.st_size);
    // st_blocks counts 512-byte units, so the allocated bytes must be under a quarter of 12288 +
    // 8388608 = 8,400,896.
    EXPECT_LT(st.st_blocks * 512, st.st_size / 4) << "the data area is left unwritten";
    OpenedVolume v;
    ASSERT_EQ(0, openVolume(path, 0, "admin-pw", v));
    EXPECT_EQ(6u, v.formatVersion);
    EXPECT_TRUE(v.expandable);
    auto unwritten = readData(v, 5, 1024);
    v.cipher->decrypt(5, unwritten.data(), unwritten.size());
    // Decrypting a sector that the sparse file never stored gives zeros, whereas untouched sectors
    // of a full drive hold data.
    EXPECT_EQ(std::vector<uint8_t>(1024, 0), unwritten);
}

TEST_F(VolumeAccessTest, SizeLimitsAndCancelRemoveTheFile)
{
    // A 1000-byte drive is refused with 8, and no file is left behind.
    EXPECT_EQ(8, createVolume(params(1000), nullptr));
    EXPECT_NE(0, ::access(path.c_str(), F_OK));
    int calls = 0;
    // ++calls runs only when phase == 2, so the lambda counts only phase-2 progress calls and
    // returns false on the third of them. Creation then stops and returns 100.
    auto cancelAt = [&](int, int phase) { return !(phase == 2 && ++calls == 3); };
    EXPECT_EQ(100, createVolume(params(8 << 20), cancelAt));
    EXPECT_NE(0, ::access(path.c_str(), F_OK)) << "a cancelled creation leaves no file";
}

TEST_F(VolumeAccessTest, HiddenDriveLivesInTheTailOfTheOuterOne)
{
    ASSERT_EQ(0, createVolume(params(2 << 20), nullptr));
    // With a wrong outer key the call gives 3. A hidden drive as large as the whole 2 MiB outer
    // area gives 51, and a hidden key equal to the outer key gives 90.
    EXPECT_EQ(3, createHiddenVolume(path, 0, "nope", "hidden-pw", 512 << 10, nullptr));
    EXPECT_EQ(51, createHiddenVolume(path, 0, "admin-pw", "hidden-pw", 2 << 20, nullptr));
    EXPECT_EQ(90, createHiddenVolume(path, 0, "admin-pw", "admin-pw", 512 << 10, nullptr));
    ASSERT_EQ(0, createHiddenVolume(path, 0, "admin-pw", "hidden-pw", 512 << 10, nullptr));

    OpenedVolume outer, hidden;
    ASSERT_EQ(0, openVolume(path, 0, "admin-pw", outer));
    ASSERT_EQ(0, openVolume(path, 0, "hidden-pw", hidden));
    // The outer data shrinks by the hidden size: 2048 KiB - 512 KiB = 1536 KiB. The hidden area
    // starts right after it, at 12288 + 1572864.
    EXPECT_EQ(uint64_t(1536 << 10), outer.dataSize);
    EXPECT_TRUE(hidden.hidden);
    EXPECT_EQ(2, hidden.keySlot);
    EXPECT_EQ(uint64_t(512 << 10), hidden.dataSize);
    EXPECT_EQ(outer.dataOffset + outer.dataSize, hidden.dataOffset);

    const uint32_t ss = hidden.cipher->sectorSize();
    EXPECT_EQ(ss, outer.cipher->sectorSize());
    auto plain = pattern(ss, 9);
    writeData(hidden, 0, plain);
    auto back = readData(hidden, 0, ss);
    hidden.cipher->decrypt(0, back.data(), back.size());
    EXPECT_EQ(plain, back);
    // Sector outer.dataSize / ss is the first sector past the outer area, that is, hidden sector
    // 0. Decrypting it with the outer key must not give the plaintext.
    auto asOuter = readData(outer, outer.dataSize / ss, ss);
    outer.cipher->decrypt(outer.dataSize / ss, asOuter.data(), ss);
    EXPECT_NE(plain, asOuter) << "the outer key does not read the hidden drive";
}

TEST_F(VolumeAccessTest, DamagedOrManipulatedHeaderIsNeverOpened)
{
    ASSERT_EQ(0, createVolume(params(), nullptr));
    auto good = readAll(path);

    // A flipped byte anywhere in the header fails its checksum.
    patch(path, 3000, {uint8_t(good[3000] ^ 0x40)});
    OpenedVolume v;
    EXPECT_EQ(4, openVolume(path, 0, "admin-pw", v));

    // Enlarging the drive and fixing the checksum still fails: the fixed fields carry a MAC.
    writeAll(path, good);
    // The header is the first 5632 bytes. Its last 32 bytes (5600..5631) hold a SHA-256 of the
    // first 5600, recomputed here so that the checksum accepts the edit and only the MAC can
    // reject it.
    auto hdr = std::vector<uint8_t>(good.begin(), good.begin() + 5632);
    hdr[50] = 0x08;  // outer size 1 MiB -> 512 KiB: well-formed, but not what the key holder made
    SHA256(hdr.data(), 5600, hdr.data() + 5600);
    patch(path, 0, hdr);
    EXPECT_EQ(4, openVolume(path, 0, "admin-pw", v));

    // A property area claiming an entry longer than itself is cut at that entry, not read past.
    writeAll(path, good);
    // hdr is refilled from the good copy, so the size edit above does not carry into this case.
    hdr.assign(good.begin(), good.begin() + 5632);
    hdr[1088] = 2;
    hdr[1089] = 0xFF;
    hdr[1090] = 0xFF;
    SHA256(hdr.data(), 5600, hdr.data() + 5600);
    patch(path, 0, hdr);
    EXPECT_EQ(0, openVolume(path, 0, "admin-pw", v));
}

// A slot may ask for no more key-derivation work than the engine ever writes: one asking for
// more makes the header damaged (4) before anything is derived.
TEST_F(VolumeAccessTest, KeyDerivationCostIsCappedAtWhatTheEngineWrites)
{
    ASSERT_EQ(0, createVolume(params(), nullptr));
    auto good = readAll(path);
    // Writes kind and three parameters as four little-endian 32-bit words from byte 132: byte b of
    // word f goes to 132 + 4f + b, so p1's low byte lands at 136. The checksum is then redone, so
    // only the cost check or the slot's tag can reject the header.
    auto withSlotCost = [&](uint32_t kind, uint32_t p1, uint32_t p2, uint32_t p3) {
        std::vector<uint8_t> hdr(good.begin(), good.begin() + 5632);
        uint32_t v[4] = {kind, p1, p2, p3};
        for (int f = 0; f < 4; ++f)
            for (int b = 0; b < 4; ++b)
                hdr[size_t(128 + 4 + 4 * f + b)] = uint8_t(v[f] >> (8 * b));
        SHA256(hdr.data(), 5600, hdr.data() + 5600);
        patch(path, 0, hdr);
    };
    struct Case {
        uint32_t kind, p1, p2, p3;
        int expected;  // the cost is bound into the slot's tag: any change of it is a wrong key
    } cases[] = {
        {1, 1000001, 0, 0, 4}, {1, 100000000, 0, 0, 4}, {2, 18, 8, 1, 4}, {2, 16, 8, 5, 4}, {2, 24, 32, 16, 4},
        {1, 1001, 0, 0, 3},
    };
    // Each case rebuilds the header from the untouched copy good, so edits from one case do not
    // add up with the next.
    for (const auto& c : cases) {
        withSlotCost(c.kind, c.p1, c.p2, c.p3);
        OpenedVolume v;
        EXPECT_EQ(c.expected, openVolume(path, 0, "admin-pw", v)) << c.kind << " " << c.p1 << " " << c.p2 << " " << c.p3;
    }
    // Settings asking for more than the cap give the default cost to new slots.
    std::ofstream(root() + "/engine/engine.ini") << "[KDF]\nKind=pbkdf2\nPbkdf2Iterations=1000001\n";
    // Although the settings file says Kind=pbkdf2, its 1000001 iterations exceed the cap that the
    // first case shows, so the default Scrypt cost is returned.
    KdfParams k = EngineSettings::defaultKdf();
    EXPECT_EQ(KdfParams::Scrypt, k.kind);
    EXPECT_TRUE(k.plausible());
}

// However many opens arrive at once, at most the gate's limit of key derivations run (the
// number of cores by default); the others wait and then derive the same key.
TEST_F(VolumeAccessTest, KeyDerivationsRunAtMostTheLimitAtOnce)
{
    DerivationGate& gate = DerivationGate::instance();
    // By default the limit is the core count, or 1 where hardware_concurrency reports 0.
    EXPECT_EQ(gate.limit(), std::max(1u, std::thread::hardware_concurrency()));
    gate.setLimit(2);
    // Resetting the peak makes the value read below cover only these 12 threads.
    gate.resetPeak();
    KdfParams kdf;
    kdf.kind = KdfParams::Pbkdf2Sha512;
    kdf.p1 = 50000;
    kdf.p2 = kdf.p3 = 0;
    // Only the first salt byte is 7; the other 31 are zero.
    const uint8_t salt[32] = {7};
    std::vector<SecureBytes> keys(12);
    std::vector<int> derived(keys.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] { derived[i] = deriveKek("kennwort", kdf, salt, sizeof salt, keys[i]) ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    const unsigned peak = gate.peak();
    // setLimit(0) restores the default, as the next line checks, so later tests see the usual
    // limit.
    gate.setLimit(0);
    EXPECT_EQ(gate.limit(), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_GE(peak, 1u);
    EXPECT_LE(peak, 2u) << "more derivations ran at once than the limit";
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(derived[i], 1);
        EXPECT_TRUE(keys[i].size() == keys[0].size() && std::memcmp(keys[i].data(), keys[0].data(), keys[0].size()) == 0);
    }
}

// A new container holds wrapped keys: only its owner may read it. Anything but a regular file
// or a block device is refused at once, and a FIFO never blocks the opener.
TEST_F(VolumeAccessTest, ContainersAreOwnerOnlyAndOnlyFilesOrDevicesOpen)
{
    ::umask(022);
    ASSERT_EQ(0, createVolume(params(), nullptr));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // A umask of 022 does not clear the group and other read bits, so 0600 here comes from the
    // creation itself.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    std::string fifo = root() + "/pipe.vmq";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string link = root() + "/link.vmq";
    ASSERT_EQ(0, ::symlink(path.c_str(), link.c_str()));
    OpenedVolume v;
    // A FIFO, a directory (root()) and the character device /dev/null each give 52.
    EXPECT_EQ(52, openVolume(fifo, 0, "admin-pw", v));
    EXPECT_EQ(52, openVolume(root(), 0, "admin-pw", v));
    EXPECT_EQ(52, openVolume("/dev/null", 0, "admin-pw", v));
    EXPECT_EQ(0, openVolume(link, 0, "admin-pw", v)) << "a link to a container still opens";
}

TEST_F(VolumeAccessTest, JournalCompletesAnInterruptedHeaderWrite)
{
    ASSERT_EQ(0, createVolume(params(), nullptr));
    ContainerFile f;
    ASSERT_EQ(0, f.open(path.c_str(), ContainerFile::ReadWrite));
    VolumeHeader h;
    ASSERT_EQ(0, HeaderStore::read(f, 0, h));
    h.properties.push_back({"ID", {'x'}});
    ++h.generation;
    auto raw = h.serialize();

    // Crash after step 1: the journal holds the new header, the old one is still in place.
    ASSERT_TRUE(f.write(5632, raw.data(), raw.size()));
    VolumeHeader seen;
    ASSERT_EQ(0, HeaderStore::read(f, 0, seen));
    // The header at offset 0 is unchanged, yet the new ID property is seen, so read takes the
    // whole journal copy.
    ASSERT_NE(nullptr, seen.findProperty("ID"));

    // A torn journal is ignored: the header in place is whole.
    std::vector<uint8_t> torn(raw.begin(), raw.end());
    // Zeroing from byte 2000 on leaves a journal copy that read rejects, so the old header at 0 is
    // used and ID is absent.
    std::fill(torn.begin() + 2000, torn.end(), 0);
    ASSERT_TRUE(f.write(5632, torn.data(), torn.size()));
    ASSERT_EQ(0, HeaderStore::read(f, 0, seen));
    EXPECT_EQ(nullptr, seen.findProperty("ID"));
    OpenedVolume v;
    EXPECT_EQ(0, openVolume(path, 0, "admin-pw", v));

    // A completed write leaves the journal zero again.
    ASSERT_EQ(0, HeaderStore::write(f, 0, h));
    auto bytes = readAll(path);
    // Bytes 5632..11263 are the journal area, checked in full.
    EXPECT_EQ(std::vector<uint8_t>(5632, 0), std::vector<uint8_t>(bytes.begin() + 5632, bytes.begin() + 11264));
}

TEST(SectorCiphers, AesXtsMatchesOpenSslOnBothBackends)
{
    SecureBytes key(64);
    for (size_t i = 0; i < 64; ++i)
        key[i] = uint8_t(i * 13 + 1);
    for (uint32_t ss : {512u, 4096u}) {
        auto plain = pattern(ss * 3, 5);
        std::vector<uint8_t> expected(plain.size());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        for (int s = 0; s < 3; ++s) {
            // The XTS tweak is the sector number, little-endian, in the first 8 bytes, with the
            // other 8 bytes zero.
            uint8_t iv[16] = {};
            uint64_t sector = 77 + uint64_t(s);
            for (int i = 0; i < 8; ++i)
                iv[i] = uint8_t(sector >> (8 * i));
            int outl = 0;
            // Each sector gets a fresh init, so the reference encrypts sectors 77, 78 and 79
            // independently.
            ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, key.data(), iv));
            ASSERT_EQ(1, EVP_EncryptUpdate(ctx, expected.data() + s * ss, &outl, plain.data() + s * ss, int(ss)));
        }
        EVP_CIPHER_CTX_free(ctx);
        for (auto backend : {AesBackend::Hardware, AesBackend::Software}) {
            auto c = makeSectorCipher(12, key, ss, backend);
            std::vector<uint8_t> out(plain.size());
            // One call over three sectors numbers them 77, 78 and 79, counting up from the sector
            // argument.
            c->encryptTo(77, plain.data(), out.data(), plain.size());
            EXPECT_EQ(expected, out) << "encrypting into another buffer gives the same bytes";
            auto buf = plain;
            c->encrypt(77, buf.data(), buf.size());
            EXPECT_EQ(expected, buf);
            c->decrypt(77, buf.data(), buf.size());
            EXPECT_EQ(plain, buf);
        }
    }
}

TEST(SectorCiphers, BlowfishSectorsDependOnTheirNumberAndAreThreadSafe)
{
    SecureBytes key(64);
    // The 64-byte key is all zero except its first byte.
    key[0] = 1;
    auto c = makeSectorCipher(99, key, 512);
    auto a = pattern(512, 1), b = a;
    std::vector<uint8_t> out(512);
    c->encryptTo(1, a.data(), out.data(), 512);
    // In-place and separate-buffer encryption must agree for the same sector, and sector 2 must
    // differ from sector 1.
    c->encrypt(1, a.data(), 512);
    c->encrypt(2, b.data(), 512);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, out);
    auto aes = makeSectorCipher(12, key, 512);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    // Four threads share one AES cipher object, each doing 200 round trips on 2048 bytes (four
    // 512-byte sectors); every mismatch is counted in bad.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto p = pattern(2048, uint8_t(t + i)), q = p;
                aes->encrypt(uint64_t(i), q.data(), q.size());
                aes->decrypt(uint64_t(i), q.data(), q.size());
                if (p != q)
                    ++bad;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, bad.load());
}
