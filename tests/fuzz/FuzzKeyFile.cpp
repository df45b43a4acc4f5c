// Key files: the input is a password (its length in the first byte) and a file image, read as a
// file the way the program reads one. Its first 256 bytes are also used as the pool of a new
// protected and a new plain file, which must read back to their key.

#include "FuzzCheck.h"

#include "credentials/KeyFile.h"

#include <algorithm>
#include <string>

namespace {

// 2026-06-15 12:00 and validity years around it, as DOS date-times.
constexpr uint32_t dosDate(int year, int month, int day) { return uint32_t((year - 1980) << 25 | month << 21 | day << 16); }
constexpr uint32_t kNow = dosDate(2026, 6, 15) | (12u << 11);

// The key of a pool: a text followed by nothing but zero bytes gives the text, any other pool
// its first 100 bytes.
std::string expectedKey(std::string_view pool)
{
    const std::string_view key = pool.substr(0, 100);
    const size_t end = key.find('\0');
    if (end != 0 && end != std::string_view::npos && pool.find_first_not_of('\0', end) == std::string_view::npos)
        return std::string(key.substr(0, end));
    return std::string(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t passwordLength = std::min<size_t>(data[0] % 32, size - 1);
    const std::string password(reinterpret_cast<const char*>(data + 1), passwordLength);
    const std::string image(reinterpret_cast<const char*>(data + 1 + passwordLength), size - 1 - passwordLength);

    static const vmqfuzz::ScratchFile file("keyfile");
    file.write(image.data(), image.size());
    vmq::KeyFile::Content content;
    const vmq::KeyFile::Status status = vmq::KeyFile::Load(file.path(), password, kNow, content);
    FUZZ_CHECK((status == vmq::KeyFile::Status::Ok) == !content.key.empty());
    FUZZ_CHECK(content.key.size() <= vmq::KeyFile::KeySize);
    if (status == vmq::KeyFile::Status::Ok && int64_t(image.size()) == vmq::KeyFile::PlainSize)
        FUZZ_CHECK(content.key.view() == expectedKey(image));

    std::string poolBytes = image.substr(0, vmq::KeyFile::PoolSize);
    poolBytes.resize(vmq::KeyFile::PoolSize, '\0');
    const vmq::SecureString pool(poolBytes);
    const std::string key = expectedKey(poolBytes);

    vmq::KeyFile::Content plain;
    FUZZ_CHECK(vmq::KeyFile::DecodePlain(vmq::KeyFile::EncodePlain(pool).view(), plain) == vmq::KeyFile::Status::Ok);
    FUZZ_CHECK(plain.key.view() == key);

    const uint32_t from = (data[0] & 0x80) ? dosDate(2020, 1, 1) : 0;
    const uint32_t to = (data[0] & 0x80) ? dosDate(2030, 12, 31) : 0;
    const vmq::SecureString made = vmq::KeyFile::EncodeProtected(pool, password, from, to);
    FUZZ_CHECK(int64_t(made.size()) == vmq::KeyFile::ProtectedSize);
    vmq::KeyFile::Content opened;
    FUZZ_CHECK(vmq::KeyFile::DecodeProtected(made.view(), password, kNow, opened) == vmq::KeyFile::Status::Ok);
    FUZZ_CHECK(opened.key.view() == key && opened.validFrom == from && opened.validTo == to);
    return 0;
}
