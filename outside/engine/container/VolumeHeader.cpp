/*
 * Serializes and parses the fixed-size drive header and binds it to a master key. serialize()
 * writes the fixed fields, mac, generation, key slots and property list into a zeroed buffer, then
 * stores a SHA-256 of every byte before kChecksumOffset at that offset. parse() checks the magic
 * and that checksum through looksLikeHeader, then range-checks each field and slot. computeMac()
 * derives a MAC key from the master key and signs only the bytes writeFixed produces, so mac must
 * be set before serialize() for the stored value to match.
 */
#include "VolumeHeader.h"

#include "ByteOrder.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <cstring>

namespace vmqe {

namespace {

constexpr uint8_t kMagic[8] = {'V', 'M', 'Q', 'E', 'H', 'D', 'R', 0};
constexpr size_t kChecksumOffset = 5600;
constexpr size_t kSlotsOffset = 128;

// Fills bytes 0..79 with the magic, version, header size, algorithm, sector size, flags, a zero
// word, the three sizes, the drive id and eight zero bytes. serialize() and computeMac() share it,
// so the MAC covers exactly these fields.
void writeFixed(const VolumeHeader& h, uint8_t* b)
{
    std::memcpy(b, kMagic, 8);
    putLe32(b + 8, h.version);
    putLe32(b + 12, uint32_t(kHeaderSize));
    putLe32(b + 16, h.algorithm);
    putLe32(b + 20, h.sectorSize);
    putLe32(b + 24, h.flags);
    putLe32(b + 28, 0);
    putLe64(b + 32, h.dataOffset);
    putLe64(b + 40, h.dataSize);
    putLe64(b + 48, h.outerSize);
    std::memcpy(b + 56, h.driveId.data(), 16);
    std::memset(b + 72, 0, 8);
}

} // namespace

bool VolumeHeader::looksLikeHeader(const Bytes& raw)
{
    if (std::memcmp(raw.data(), kMagic, 8) != 0)
        return false;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(raw.data(), kChecksumOffset, digest);
    // Compares the stored checksum in constant time; changing any byte before kChecksumOffset
    // makes this fail.
    return CRYPTO_memcmp(digest, raw.data() + kChecksumOffset, 32) == 0;
}

bool VolumeHeader::parse(const Bytes& raw, VolumeHeader& h)
{
    if (!looksLikeHeader(raw))
        return false;
    const uint8_t* b = raw.data();
    h = VolumeHeader{};
    h.version = getLe32(b + 8);
    h.algorithm = getLe32(b + 16);
    h.sectorSize = getLe32(b + 20);
    h.flags = getLe32(b + 24);
    h.dataOffset = getLe64(b + 32);
    h.dataSize = getLe64(b + 40);
    h.outerSize = getLe64(b + 48);
    std::memcpy(h.driveId.data(), b + 56, 16);
    std::memcpy(h.mac.data(), b + 80, 32);
    h.generation = getLe64(b + 112);
    if (getLe32(b + 12) != kHeaderSize || h.version < 2 || h.version > 6)
        return false;
    if (h.algorithm != 12 && h.algorithm != 99)
        return false;
    if (h.sectorSize != 512 && h.sectorSize != 4096)
        return false;
    // The data area must start at or after kJournalOffset + kHeaderSize, on a 512-byte boundary,
    // and no later than 1 TiB.
    if (h.dataOffset < kJournalOffset + kHeaderSize || h.dataOffset > (1ull << 40) || h.dataOffset % 512 != 0)
        return false;
    // Both sizes must be whole sectors, e.g. a dataSize of 1,048,576 with sectorSize 4,096 is 256
    // sectors and passes; the outer part may not exceed the whole data area.
    if (h.dataSize % h.sectorSize != 0 || h.outerSize % h.sectorSize != 0 || h.outerSize > h.dataSize ||
        h.dataSize > (1ull << 62))
        return false;
    for (size_t i = 0; i < kSlotCount; ++i) {
        h.slots[i] = KeySlot::parse(b + kSlotsOffset + i * kSlotSize);
        if (!h.slots[i].valid())
            return false;
    }
    // Properties: each entry must lie wholly inside the area; the first that does not ends the list.
    size_t pos = kPropertyAreaOffset, end = kPropertyAreaOffset + kPropertyAreaSize;
    // Each entry is a one-byte name length, a little-endian 16-bit value length, the name, then
    // the value; e.g. name "id" with a 4-byte value takes 3 + 2 + 4 = 9 bytes. The zeroed tail
    // after the last entry reads as name length 0 and ends the loop.
    while (pos + 3 <= end) {
        size_t nameLen = b[pos];
        size_t valueLen = getLe16(b + pos + 1);
        if (nameLen == 0 || nameLen > kMaxPropertyName || pos + 3 + nameLen + valueLen > end)
            break;
        NamedProperty p;
        p.name.assign(reinterpret_cast<const char*>(b + pos + 3), nameLen);
        if (p.name.find('\0') != std::string::npos)
            break;
        p.value.assign(b + pos + 3 + nameLen, b + pos + 3 + nameLen + valueLen);
        h.properties.push_back(std::move(p));
        pos += 3 + nameLen + valueLen;
    }
    return true;
}

size_t VolumeHeader::propertyBytes() const
{
    size_t n = 0;
    // Counts each entry as serialize() lays it out, 3 + name + value bytes, so a caller can
    // compare the total with kPropertyAreaSize before adding one.
    for (const auto& p : properties)
        n += 3 + p.name.size() + p.value.size();
    return n;
}

VolumeHeader::Bytes VolumeHeader::serialize() const
{
    Bytes raw{};
    uint8_t* b = raw.data();
    writeFixed(*this, b);
    std::memcpy(b + 80, mac.data(), 32);
    putLe64(b + 112, generation);
    for (size_t i = 0; i < kSlotCount; ++i)
        slots[i].serialize(b + kSlotsOffset + i * kSlotSize);
    size_t pos = kPropertyAreaOffset, end = kPropertyAreaOffset + kPropertyAreaSize;
    for (const auto& p : properties) {
        size_t need = 3 + p.name.size() + p.value.size();
        if (pos + need > end || p.name.empty() || p.name.size() > kMaxPropertyName)
            break;  // callers check the room before; never write past the area
        b[pos] = uint8_t(p.name.size());
        putLe16(b + pos + 1, uint16_t(p.value.size()));
        std::memcpy(b + pos + 3, p.name.data(), p.name.size());
        if (!p.value.empty())
            std::memcpy(b + pos + 3 + p.name.size(), p.value.data(), p.value.size());
        pos += need;
    }
    // The checksum is written last, so it also covers mac, generation, slots and properties.
    SHA256(b, kChecksumOffset, b + kChecksumOffset);
    return raw;
}

std::vector<uint8_t> VolumeHeader::slotAad() const
{
    // The magic followed by the 16-byte driveId, which ties anything authenticated with it to this
    // drive's id.
    std::vector<uint8_t> aad(8 + driveId.size());
    std::memcpy(aad.data(), kMagic, 8);
    std::memcpy(aad.data() + 8, driveId.data(), driveId.size());
    return aad;
}

std::array<uint8_t, 32> VolumeHeader::computeMac(const SecureBytes& masterKey) const
{
    std::array<uint8_t, 32> out{};
    SecureBytes macKey(32);
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    static const char info[] = "vmqe header mac";
    size_t len = macKey.size();
    // HKDF with SHA-256, the master key as input key material, no salt and the fixed info string
    // gives a 32-byte MAC key.
    bool ok = kctx && EVP_PKEY_derive_init(kctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(kctx, EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set1_hkdf_key(kctx, masterKey.data(), int(masterKey.size())) == 1 &&
              EVP_PKEY_CTX_add1_hkdf_info(kctx, reinterpret_cast<const unsigned char*>(info), int(sizeof info - 1)) == 1 &&
              EVP_PKEY_derive(kctx, macKey.data(), &len) == 1;
    EVP_PKEY_CTX_free(kctx);
    if (!ok)
        return out;  // an all-zero MAC never matches a real one
    uint8_t fixed[80];
    writeFixed(*this, fixed);
    unsigned int macLen = 32;
    HMAC(EVP_sha256(), macKey.data(), int(macKey.size()), fixed, sizeof fixed, out.data(), &macLen);
    return out;
}

bool VolumeHeader::macMatches(const SecureBytes& masterKey) const
{
    auto expected = computeMac(masterKey);
    return CRYPTO_memcmp(expected.data(), mac.data(), 32) == 0;
}

const NamedProperty* VolumeHeader::findProperty(const std::string& name) const
{
    // Returns the first entry with that name, or nullptr if there is none; a later entry with the
    // same name is never returned.
    for (const auto& p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

} // namespace vmqe
