/*
 * Tests KeyFile's two layouts and its loading rules. The plain layout is the 256-byte pool itself.
 * The protected layout is 284 bytes: the pool, valid-from and valid-to, each enciphered on its own
 * with the password in CTS mode, then a SHA-1 check over a fixed label, the pool and the plain
 * dates. Decoding gives the key from the first 100 pool bytes, the validity window and whether the
 * older check was found. File tests cover kind detection by size, refusal of pipes and missing
 * files, owner-only permissions, and a failed save that leaves the old file alone.
 */
#include "credentials/DosDateTime.h"
#include "credentials/EntropyPool.h"
#include "credentials/KeyFile.h"
#include "crypto/CipherManager.h"

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vmq;
using vmqtest::readAll;
using vmqtest::writeAll;
namespace fs = std::filesystem;

namespace {

// Pool byte i is 13i + 7 mod 256; since 13 is odd, every byte value appears exactly once.
SecureString fixedPool()
{
    std::string pool(256, '\0');
    for (size_t i = 0; i < 256; ++i)
        pool[i] = char(i * 13 + 7);
    return SecureString(pool);
}

// Packs a local date and time into the 32-bit DOS form, at noon unless a time is given.
uint32_t dos(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return ToDosDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// Four bytes, least significant first: 0x01020304 becomes 04 03 02 01.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char(v >> (8 * i));
    return s;
}

std::string sha1(std::string_view data)
{
    unsigned char d[20];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
    return std::string(reinterpret_cast<char*>(d), 20);
}

// One field as the format table says: a fresh InitKey with the password, EncodeBuffer, Done.
std::string encipher(std::string_view password, std::string_view plain)
{
    // A fresh cipher per field, so each field's keystream starts again from the password instead
    // of continuing from the pool's.
    TCipherManager cipher;
    cipher.SetMode(cmCTS);
    cipher.InitKey(password);
    std::string out(plain.size(), '\0');
    cipher.EncodeBuffer(plain.data(), out.data(), plain.size());
    cipher.Done();
    return out;
}

// VMQ_SYSTEM_ROOT must be set in the test environment.
std::string root() { return std::getenv("VMQ_SYSTEM_ROOT"); }

} // namespace

TEST(KeyFile, PlainLayoutIsThePool)
{
    const SecureString pool = fixedPool();
    const SecureString image = KeyFile::EncodePlain(pool);
    EXPECT_EQ(image.view(), pool.view());
    KeyFile::Content content;
    ASSERT_EQ(KeyFile::DecodePlain(image.view(), content), KeyFile::Status::Ok);
    // Only the first 100 pool bytes form the key; the plain layout carries no dates and counts as
    // unlimited.
    EXPECT_EQ(content.key.view(), pool.view().substr(0, 100));
    EXPECT_TRUE(content.unlimited);
}

TEST(KeyFile, ProtectedLayoutByteForByte)
{
    const SecureString pool = fixedPool();
    const uint32_t from = dos(2030, 3, 1), to = dos(2031, 3, 1);
    const SecureString image = KeyFile::EncodeProtected(pool, "geheim", from, to);
    // 256 pool bytes + 4 + 4 date bytes + a 20-byte SHA-1 = 284.
    ASSERT_EQ(image.size(), 284u);

    const std::string plainDates = le32(from) + le32(to);
    std::string expected = encipher("geheim", pool.view());
    expected += encipher("geheim", le32(from));
    expected += encipher("geheim", le32(to));
    expected += sha1("VMQuor key file check 1" + std::string(pool.view()) + plainDates);
    EXPECT_EQ(image.view(), expected);
    // Offset 264 = 256 + 8 is where the check value starts.
    EXPECT_NE(image.view().substr(264), sha1("geheim")) << "the check value must not be the cipher key";

    KeyFile::Content content;
    ASSERT_EQ(KeyFile::DecodeProtected(image.view(), "geheim", dos(2030, 6, 1), content), KeyFile::Status::Ok);
    EXPECT_EQ(content.key.view(), pool.view().substr(0, 100)) << "same key as the plain file of that pool";
    EXPECT_FALSE(content.unlimited);
    EXPECT_EQ(content.validFrom, from);
    EXPECT_EQ(content.validTo, to);
    EXPECT_FALSE(content.oldStyleCheck);
}

TEST(KeyFile, OldStyleProtectedFileStillOpens)
{
    const SecureString pool = fixedPool();
    const uint32_t same = dos(2019, 5, 4);
    // The older form has the same layout, but its check value is the SHA-1 of the password alone;
    // its two dates are equal.
    std::string old = encipher("alt", pool.view()) + encipher("alt", le32(same)) + encipher("alt", le32(same))
        + sha1("alt");
    KeyFile::Content content;
    ASSERT_EQ(KeyFile::DecodeProtected(old, "alt", dos(2026, 1, 1), content), KeyFile::Status::Ok);
    EXPECT_TRUE(content.oldStyleCheck);
    // Equal valid-from and valid-to mark a file as unlimited.
    EXPECT_TRUE(content.unlimited);
    EXPECT_EQ(content.key.view(), pool.view().substr(0, 100));
    EXPECT_EQ(KeyFile::DecodeProtected(old, "Alt", dos(2026, 1, 1), content), KeyFile::Status::WrongPassword);
    // A failed decode empties the key, even in a Content that an earlier successful decode had
    // filled.
    EXPECT_TRUE(content.key.empty());
}

TEST(KeyFile, ValidityDecisions)
{
    const SecureString pool = fixedPool();
    // Both bounds are exclusive: now equal to valid-from is still not yet valid, and now equal to
    // valid-to is already expired. The late cases use DOS date-times with bit 31 set, which must
    // still compare in the right order.
    struct Case {
        const char* what;
        uint32_t from, to, now;
        KeyFile::Status want;
    } cases[] = {
        {"unlimited, years later", dos(2020, 1, 1), dos(2020, 1, 1), dos(2099, 1, 1), KeyFile::Status::Ok},
        {"inside", dos(2026, 1, 1), dos(2026, 2, 1), dos(2026, 1, 15), KeyFile::Status::Ok},
        {"expired", dos(2026, 1, 1), dos(2026, 2, 1), dos(2026, 3, 1), KeyFile::Status::Expired},
        {"not yet valid", dos(2026, 1, 1), dos(2026, 2, 1), dos(2025, 12, 1), KeyFile::Status::NotYetValid},
        {"at the second of valid-from", dos(2026, 1, 1), dos(2026, 2, 1), dos(2026, 1, 1), KeyFile::Status::NotYetValid},
        {"at the second of valid-to", dos(2026, 1, 1), dos(2026, 2, 1), dos(2026, 2, 1), KeyFile::Status::Expired},
        {"across 2044", dos(2040, 1, 1), dos(2050, 1, 1), dos(2045, 6, 1), KeyFile::Status::Ok},
        {"after 2044", dos(2045, 1, 1), dos(2050, 1, 1), dos(2046, 1, 1), KeyFile::Status::Ok},
        {"expired after 2044", dos(2045, 1, 1), dos(2050, 1, 1), dos(2051, 1, 1), KeyFile::Status::Expired},
        {"not yet, after 2044", dos(2045, 1, 1), dos(2050, 1, 1), dos(2044, 6, 1), KeyFile::Status::NotYetValid},
    };
    for (const Case& c : cases) {
        const SecureString image = KeyFile::EncodeProtected(pool, "pw", c.from, c.to);
        KeyFile::Content content;
        EXPECT_EQ(KeyFile::DecodeProtected(image.view(), "pw", c.now, content), c.want) << c.what;
        // Only an Ok result may hand out key bytes.
        EXPECT_EQ(content.key.empty(), c.want != KeyFile::Status::Ok) << c.what;
    }
    // The DOS year offset occupies bits 25 to 31, so offsets of 64 and above set the top bit.
    EXPECT_NE(dos(2045, 1, 1) & 0x80000000u, 0u) << "DOS date-times from 2044 on have bit 31 set";
    // DOS time stores seconds in two-second steps, so an even second such as 12 round-trips
    // exactly.
    EXPECT_EQ(FromDosDateTime(dos(2045, 7, 8, 9, 10, 12)), QDateTime(QDate(2045, 7, 8), QTime(9, 10, 12)));
}

TEST(KeyFile, WrongPasswordIsRefused)
{
    // Equal dates 5 and 5 make the file unlimited, so only the password decides.
    const SecureString image = KeyFile::EncodeProtected(fixedPool(), "richtig", 5, 5);
    KeyFile::Content content;
    EXPECT_EQ(KeyFile::DecodeProtected(image.view(), "falsch", 5, content), KeyFile::Status::WrongPassword);
    EXPECT_EQ(KeyFile::DecodeProtected(image.view(), "", 5, content), KeyFile::Status::WrongPassword);
    EXPECT_TRUE(content.key.empty());
}

TEST(KeyFile, SizesDecideTheKind)
{
    const std::string dir = root() + "/keys";
    fs::create_directories(dir);
    // Only the exact sizes 256 (plain) and 284 (protected) are accepted; their neighbours and an
    // empty file are WrongFormat, and ReadImage refuses the same sizes.
    for (auto [size, kind] : {std::pair{255, KeyFile::Kind::WrongFormat}, {256, KeyFile::Kind::Plain},
                              {257, KeyFile::Kind::WrongFormat}, {283, KeyFile::Kind::WrongFormat},
                              {284, KeyFile::Kind::Protected}, {0, KeyFile::Kind::WrongFormat}}) {
        const std::string path = dir + "/k" + std::to_string(size) + ".vmk";
        writeAll(path, std::string(size_t(size), 'k'));
        EXPECT_EQ(KeyFile::DetectKeyFileKind(path), kind) << size;
        SecureString image;
        EXPECT_EQ(KeyFile::ReadImage(path, image) == KeyFile::Status::Ok, kind != KeyFile::Kind::WrongFormat) << size;
    }
    // -1 both for a missing path and for a directory.
    EXPECT_EQ(KeyFile::GetKeyFileSize(dir + "/missing.vmk"), -1);
    EXPECT_EQ(KeyFile::GetKeyFileSize(dir), -1);
    const std::string pipe = dir + "/pipe.vmk";
    // Opening a FIFO for reading would block until a writer appears, so ReadImage has to reject it
    // before reading.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    SecureString image;
    EXPECT_EQ(KeyFile::ReadImage(pipe, image), KeyFile::Status::WrongFormat) << "a pipe is refused, not waited on";
    KeyFile::Content content;
    // A missing file ends in ReadFailed, not WrongFormat, so callers can tell the two apart.
    EXPECT_EQ(KeyFile::Load(dir + "/missing.vmk", "", 0, content), KeyFile::Status::ReadFailed);
}

TEST(KeyFile, SavedFilesReadBack)
{
    const std::string dir = root() + "/keys";
    fs::create_directories(dir);
    const SecureString pool = fixedPool();
    std::string error;
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/plain.vmk", KeyFile::EncodePlain(pool), &error)) << error;
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/prot.vmk", KeyFile::EncodeProtected(pool, "pw", 9, 9), &error)) << error;
    // The protected file is created readable and writable by its owner only.
    EXPECT_EQ(fs::status(dir + "/prot.vmk").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    KeyFile::Content a, b;
    ASSERT_EQ(KeyFile::Load(dir + "/plain.vmk", "", 0, a), KeyFile::Status::Ok);
    // Same pool, so both layouts must give the same 100-byte key.
    ASSERT_EQ(KeyFile::Load(dir + "/prot.vmk", "pw", 100, b), KeyFile::Status::Ok);
    EXPECT_EQ(a.key.view(), b.key.view());
    EXPECT_EQ(a.key.size(), 100u);
}

TEST(KeyFile, FailedSaveLeavesTheExistingFileUntouched)
{
    const std::string dir = root() + "/keys-failing";
    fs::create_directories(dir);
    const std::string path = dir + "/Schlüsseldatei.vmk";
    const std::string old(256, 'O');
    writeAll(path, old);

    // Writes beyond 100 bytes fail, for root too.
    struct rlimit saved;
    // RLIMIT_FSIZE capped at 100 bytes makes the 284-byte write fail. SIGXFSZ is ignored so the
    // write reports an error instead of ending the test process, and both are restored right
    // after.
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool written = KeyFile::WriteImage(path, KeyFile::EncodeProtected(fixedPool(), "pw", 1, 1), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    // The old content is intact, and the directory holds no other file.
    EXPECT_EQ(readAll(path), old);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1) << "no half-written file is left beside it";
}

// The key a file gives: a password saved as a key file (a text, then zero bytes to the end)
// gives that text; every other pool its 100 bytes as they are, zero bytes included, so a drive
// made with such a key file keeps opening with it.
TEST(KeyFile, APasswordSavedAsKeyFileGivesThePasswordAndEveryOtherPoolItsHundredBytes)
{
    // i * 37 + 11 mod 256: 37 is odd, so every byte value appears once, including a single zero
    // byte.
    std::string random(256, '\x5a');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char(i * 37 + 11);
    // A pool whose bytes after a non-empty text are all zero gives that text, at most 100 bytes. A
    // zero at the start, or zeros followed by non-zero bytes, keep all 100 bytes, and an all-zero
    // pool gives 100 zero bytes.
    struct Case {
        const char* what;
        std::string pool;
        std::string key;
    } cases[] = {
        { "saved password", std::string("geheim") + std::string(250, '\0'), "geheim" },
        { "saved password of 99 bytes", std::string(99, 'p') + std::string(157, '\0'), std::string(99, 'p') },
        { "saved password of 100 bytes", std::string(100, 'p') + std::string(156, '\0'), std::string(100, 'p') },
        { "mouse pool, zero in its last key byte", [&] { std::string p = random; p[99] = '\0'; return p; }(),
            [&] { std::string k = random.substr(0, 100); k[99] = '\0'; return k; }() },
        { "mouse pool, zero key bytes at the end", [&] { std::string p = random; p.replace(90, 10, 10, '\0'); return p; }(),
            [&] { std::string k = random.substr(0, 100); k.replace(90, 10, 10, '\0'); return k; }() },
        { "mouse pool beginning with a zero byte", [&] { std::string p = random; p[0] = '\0'; return p; }(),
            [&] { std::string k = random.substr(0, 100); k[0] = '\0'; return k; }() },
        { "zero pool", std::string(256, '\0'), std::string(100, '\0') },
    };
    // Each pool goes through both the plain and the protected layout, which must give the same
    // key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.pool.size(), 256u);
        KeyFile::Content content;
        ASSERT_EQ(KeyFile::DecodePlain(KeyFile::EncodePlain(SecureString(c.pool)).view(), content), KeyFile::Status::Ok);
        EXPECT_EQ(content.key.view(), c.key);
        const SecureString image = KeyFile::EncodeProtected(SecureString(c.pool), "pw", 5, 5);
        ASSERT_EQ(KeyFile::DecodeProtected(image.view(), "pw", 9, content), KeyFile::Status::Ok);
        EXPECT_EQ(content.key.view(), c.key);
    }
}
