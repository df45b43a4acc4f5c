#pragma once

// The port's messages as PROTOCOL.md lays them out.

#include <cstddef>
#include <cstdint>

namespace vmqf {

constexpr int kPathUnits = 260;
constexpr uint32_t kVersion = 0x00010000; // 1.0

#pragma pack(push, 1)
struct MessageHeader {
    uint32_t command;
    uint32_t reserved;
};
struct ProcessAccessRecord {
    char16_t letter;
    char16_t path[kPathUnits];
    uint16_t reserved;
    uint32_t flags;
};
struct ReparsePathPair {
    char16_t first[kPathUnits];
    char16_t second[kPathUnits];
};
struct ReparseDataReply {
    uint32_t count;
    char16_t first[8][kPathUnits];
    char16_t second[8][kPathUnits];
};
struct RestrictedProgram {
    uint32_t flags;
    char16_t pattern[kPathUnits];
};
constexpr size_t kListedPrograms = 19;
struct RestrictedProcessListReply {
    char16_t letter;
    uint16_t reserved;
    uint32_t count;
    RestrictedProgram programs[kListedPrograms];
    uint8_t unused[10400 - kListedPrograms * sizeof(RestrictedProgram)];
};
#pragma pack(pop)

static_assert(sizeof(ProcessAccessRecord) == 528);
static_assert(sizeof(ReparsePathPair) == 1040);
static_assert(sizeof(ReparseDataReply) == 8324);
static_assert(sizeof(RestrictedProcessListReply) == 10408);

// Statuses (HRESULTs from Win32 codes).
constexpr int32_t kOk = 0;
constexpr int32_t kNotFound = static_cast<int32_t>(0x80070002);
constexpr int32_t kPathNotFound = static_cast<int32_t>(0x80070003);
constexpr int32_t kDenied = static_cast<int32_t>(0x80070005);
constexpr int32_t kNoRoom = static_cast<int32_t>(0x80070008);
constexpr int32_t kBadDrive = static_cast<int32_t>(0x8007000F);
constexpr int32_t kFailure = static_cast<int32_t>(0x8007001F);
constexpr int32_t kBadRequest = static_cast<int32_t>(0x80070057);
constexpr int32_t kNotEmpty = static_cast<int32_t>(0x80070091);
constexpr int32_t kExists = static_cast<int32_t>(0x800700B7);
constexpr int32_t kNameTooLong = static_cast<int32_t>(0x800700CE);
constexpr int32_t kNoSuchEntry = static_cast<int32_t>(0x80070490);

} // namespace vmqf
