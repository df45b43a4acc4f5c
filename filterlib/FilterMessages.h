#pragma once

// The messages the filter library sends to the minifilter's port, laid out byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vmq::filter {

constexpr int kPathUnits = 260; // one path field: 259 characters and the terminator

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

// HRESULTs of the library's own checks.
constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);   // no port: minifilter not running
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
constexpr int32_t kInvalidData = static_cast<int32_t>(0x8007000D);    // an INF the installer cannot use
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kInvalidDrive = static_cast<int32_t>(0x8007000F);   // "X:" names no drive
constexpr int32_t kGeneralFailure = static_cast<int32_t>(0x8007001F);
constexpr int32_t kPathTooLong = static_cast<int32_t>(0x800700CE);    // over 259 characters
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
#pragma pack(pop)

static_assert(sizeof(ProcessAccessRecord) == 528);
static_assert(sizeof(ReparsePathPair) == 1040);
static_assert(sizeof(ProcessAccessMessage) == 536);
static_assert(sizeof(ReparseMessage) == 1048);

// Reply sizes of the three commands that have one.
constexpr size_t kVersionReplySize = 4;
constexpr size_t kReparseDataReplySize = 8324;
constexpr size_t kRestrictedListReplySize = 10408;

std::u16string toU16(const char16_t* text); // null = empty
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);

// Simple one-to-one Unicode upper-casing, as the system's CharUpper does (no "SS" for "ß").
std::u16string upperCased(const std::u16string& text);
// Only 'a' to 'z' change.
char16_t upperLetter(char16_t letter);

// The program path of commands 0 and 1: patterns stay as given; "X:\..." becomes the drive's
// mount point with the rest behind it; a native path is resolved. 0 or an HRESULT.
int32_t programPathForRecord(const std::u16string& path, std::u16string* kernelPath);

// Messages ready to send; 0 or an HRESULT (nothing is to be sent then).
int32_t buildProcessAccessMessage(Command command, const char16_t* path, char16_t letter, uint32_t flags,
                                  ProcessAccessMessage* message);
int32_t buildReparseMessage(Command command, const char16_t* first, const char16_t* second,
                            ReparseMessage* message);
ReparseMessage buildRemoveForDriveMessage(char16_t letter);
FilterMessageHeader bareHeader(Command command);

} // namespace vmq::filter
