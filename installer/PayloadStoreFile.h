#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vmq {

class TmxStorage;

// The framing of a whole store as the build writes it and the programs link it in
// (little-endian):
//   "VMQSTORE" | u16 version 258 | u16 0 | u32 item count
//   per item: u32 record length (bytes after this field) | i32 Tag | u8 Compression
//             | u8 flags (1 = has stored bytes) | u16 + name | u16 + file name | u32 FileSize
//             | u32 CRC-32 of the original bytes | [u32 N | N stored bytes]
//   u32 CRC-32 of everything before it.
// Every length is checked before it is used; the trailing check value catches damage.
class PayloadStoreFile {
public:
    static std::vector<uint8_t> Write(const TmxStorage& store);
    // Fills `store` only when the whole store reads back; else leaves it as it was.
    [[nodiscard]] static bool Read(std::span<const uint8_t> bytes, TmxStorage& store, std::string* error);
};

} // namespace vmq
