#pragma once

// The 5,632-byte drive header: parsed field by field with every length bounded by the header,
// written back whole. FORMAT.md describes the layout.

#include "KeySlot.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vmqe {

constexpr size_t kHeaderSize = 5632;
constexpr uint64_t kJournalOffset = 5632;
constexpr uint64_t kDataOffset = 12288;
constexpr size_t kPropertyAreaOffset = 1088;
constexpr size_t kPropertyAreaSize = 5600 - 1088;
constexpr size_t kMaxPropertyName = 64;
constexpr uint32_t kFlagExpandable = 1;
constexpr uint32_t kFlagQuick = 2;

struct NamedProperty {
    std::string name;
    std::vector<uint8_t> value;
};

class VolumeHeader {
public:
    using Bytes = std::array<uint8_t, kHeaderSize>;

    // Checks magic, size, checksum, version and geometry; false for anything else.
    [[nodiscard]] static bool parse(const Bytes& raw, VolumeHeader& out);
    static bool looksLikeHeader(const Bytes& raw);  // magic and checksum only
    Bytes serialize() const;                        // fills in the checksum

    uint32_t version = 5;
    uint32_t algorithm = 12;
    uint32_t sectorSize = 512;
    uint32_t flags = 0;
    uint64_t dataOffset = kDataOffset;
    uint64_t dataSize = 0;
    uint64_t outerSize = 0;
    std::array<uint8_t, 16> driveId{};
    std::array<uint8_t, 32> mac{};
    uint64_t generation = 0;
    std::array<KeySlot, kSlotCount> slots{};
    std::vector<NamedProperty> properties;

    bool expandable() const { return flags & kFlagExpandable; }

    // Additional data bound into every slot: magic and drive ID.
    std::vector<uint8_t> slotAad() const;
    // Header MAC over the fixed fields, keyed from the drive's master key.
    std::array<uint8_t, 32> computeMac(const SecureBytes& masterKey) const;
    bool macMatches(const SecureBytes& masterKey) const;

    const NamedProperty* findProperty(const std::string& name) const;
    // Bytes the property list takes when serialized.
    size_t propertyBytes() const;
};

} // namespace vmqe
