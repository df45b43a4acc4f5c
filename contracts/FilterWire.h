#pragma once

// The messages between the filter library and the minifilter's port, laid out byte for byte
// (little-endian), and the statuses the two hand back. Both ends use these declarations.

#include <cstddef>
#include <cstdint>

namespace vmqc::filter {

constexpr int kPathUnits = 260; // one path field: 259 characters and the terminator
constexpr uint32_t kVersion = 0x00010000; // the minifilter's version reply, 1.0

enum Command : uint32_t {
    cmdAddAccessFlagsForProcess = 0,
    cmdRemoveAccessFlagsForProcess = 1,
    cmdAddReparseData = 2,
    cmdRemoveReparseData = 3,
    cmdGetVolumeMinifilterVersion = 4,
    cmdRemoveAccessFlagsForDrive = 5,
    cmdGetReparseData = 6,
    cmdClearReparseData = 7,
    cmdRemoveReparseDataForDrive = 8,
    cmdGetRestrictedProcessListForDrive = 9,
};

// Statuses: HRESULTs made from Win32 codes.
constexpr int32_t kOk = 0;
constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);   // no port: minifilter not running
constexpr int32_t kPathNotFound = static_cast<int32_t>(0x80070003);
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
constexpr int32_t kNoRoom = static_cast<int32_t>(0x80070008);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kInvalidDrive = static_cast<int32_t>(0x8007000F);   // "X:" names no drive
constexpr int32_t kGeneralFailure = static_cast<int32_t>(0x8007001F);
constexpr int32_t kBadRequest = static_cast<int32_t>(0x80070057);
constexpr int32_t kNotEmpty = static_cast<int32_t>(0x80070091);
constexpr int32_t kExists = static_cast<int32_t>(0x800700B7);
constexpr int32_t kPathTooLong = static_cast<int32_t>(0x800700CE);    // over 259 characters
constexpr int32_t kNoSuchEntry = static_cast<int32_t>(0x80070490);
constexpr int32_t kInvalidData = static_cast<int32_t>(0x8007000D);    // an INF the installer cannot use
constexpr int32_t kTooManyEntries = static_cast<int32_t>(0x800705AA); // a path past more folder entries than one request reads
constexpr int32_t kTimeout = static_cast<int32_t>(0x800705B4);
constexpr int32_t kNullPointer = static_cast<int32_t>(0x80004003);

#pragma pack(push, 1)
struct FilterMessageHeader {
    uint32_t Command;
    uint32_t Reserved;
};

struct ProcessAccessRecord {
    char16_t DriveLetter;
    char16_t Path[kPathUnits];
    uint16_t Reserved;
    uint32_t Flags;
};

struct ReparsePathPair {
    char16_t First[kPathUnits];
    char16_t Second[kPathUnits];
};

struct ProcessAccessMessage {
    FilterMessageHeader Header;
    ProcessAccessRecord Record;
};

struct ReparseMessage {
    FilterMessageHeader Header;
    ReparsePathPair Paths;
};

// Reply of command 6, written into the caller's zero-filled buffer.
struct ReparseDataReply {
    uint32_t Count; // at most 8
    char16_t FirstPaths[8][kPathUnits]; // redirected folders
    char16_t SecondPaths[8][kPathUnits]; // their targets on open drives
};

struct RestrictedProgram {
    uint32_t Flags;
    char16_t Pattern[kPathUnits];
};
constexpr size_t kListedPrograms = 19;

// Reply of command 9; the caller writes the drive letter before the call.
struct RestrictedProcessListReply {
    char16_t DriveLetter;
    uint16_t Reserved;
    uint32_t Count; // restricted programs on that drive
    RestrictedProgram Programs[kListedPrograms]; // the first 19 of them
    uint8_t Unused[10400 - kListedPrograms * sizeof(RestrictedProgram)];
};
#pragma pack(pop)

static_assert(sizeof(FilterMessageHeader) == 8);
static_assert(sizeof(ProcessAccessRecord) == 528);
static_assert(sizeof(ReparsePathPair) == 1040);
static_assert(sizeof(ProcessAccessMessage) == 536);
static_assert(sizeof(ReparseMessage) == 1048);
static_assert(sizeof(ReparseDataReply) == 8324, "ReparseDataReply is 8,324 bytes");
static_assert(sizeof(RestrictedProcessListReply) == 10408, "RestrictedProcessListReply is 10,408 bytes");

// Reply sizes of the three commands that have one.
constexpr size_t kVersionReplySize = sizeof(uint32_t);
constexpr size_t kReparseDataReplySize = sizeof(ReparseDataReply);
constexpr size_t kRestrictedListReplySize = sizeof(RestrictedProcessListReply);

} // namespace vmqc::filter
