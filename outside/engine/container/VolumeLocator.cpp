/*
 * Builds and checks the 32-byte trailer that ends a file with a drive glued behind other data, and
 * finds the drive's header. The header is looked for at offset 0 first, then at the offset a valid
 * trailer names.
 */
#include "VolumeLocator.h"

#include "ByteOrder.h"
#include "HeaderStore.h"
#include "ResultCodes.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

namespace vmqe {

namespace {
constexpr uint8_t kTrailerMagic[8] = {'V', 'M', 'Q', 'E', 'G', 'L', 'U', 'E'};
}

void GlueTrailer::make(uint64_t off, uint64_t len, uint8_t out[kTrailerSize])
{
    // Layout: 8 magic bytes, the offset little-endian at 8, the length at 16, then the first 8
    // bytes of SHA-256 over those 24 bytes.
    std::memcpy(out, kTrailerMagic, 8);
    putLe64(out + 8, off);
    putLe64(out + 16, len);
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(out, 24, d);
    std::memcpy(out + 24, d, 8);
}

bool GlueTrailer::parse(const uint8_t in[kTrailerSize], uint64_t& off, uint64_t& len)
{
    if (std::memcmp(in, kTrailerMagic, 8) != 0)
        return false;
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(in, 24, d);
    if (CRYPTO_memcmp(d, in + 24, 8) != 0)
        return false;
    off = getLe64(in + 8);
    len = getLe64(in + 16);
    return true;
}

int VolumeLocator::find(const ContainerFile& f, uint64_t& offset, VolumeHeader& header)
{
    // A readable header at offset 0 wins, and the trailer is then never read.
    if (HeaderStore::read(f, 0, header) == rc::Ok) {
        offset = 0;
        return rc::Ok;
    }
    uint64_t size = f.size();
    uint8_t t[kTrailerSize];
    uint64_t off = 0, len = 0;
    // The size test comes first so that size - kTrailerSize cannot wrap below zero.
    if (size < kTrailerSize + kHeaderSize || !f.read(size - kTrailerSize, t, kTrailerSize) ||
        !GlueTrailer::parse(t, off, len))
        return rc::BadFormat;
    // The length is compared with the room left rather than off + len, which could overflow. For
    // example, with size 100032 and off 60000, len may be at most 40000.
    if (off == 0 || off > size - kTrailerSize || len > size - kTrailerSize - off)
        return rc::BadFormat;
    if (HeaderStore::read(f, off, header) != rc::Ok)
        return rc::BadFormat;
    offset = off;
    return rc::Ok;
}

} // namespace vmqe
