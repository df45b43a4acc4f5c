#pragma once

#include <cstdint>

// The result codes of the engine's interface: every engine call returns one of these.
namespace vmq::EngineCode {

inline constexpr int32_t Ok = 0;
inline constexpr int32_t SystemError = 1;
inline constexpr int32_t OutOfMemory = 2;
inline constexpr int32_t WrongPassword = 3;
inline constexpr int32_t WrongFormat = 4;
inline constexpr int32_t WrongLetter = 5;
inline constexpr int32_t DriveNotFound = 6;
inline constexpr int32_t FilesOpen = 7;
inline constexpr int32_t WrongSize = 8;
inline constexpr int32_t NtfsCompressed = 9;
inline constexpr int32_t WrongDriverVersion = 16;
inline constexpr int32_t DriverNotAnswering = 17;
inline constexpr int32_t DriverNotAnswering2 = 18;
inline constexpr int32_t OpenedByWriter = 20; // another program writes to the file
inline constexpr int32_t AlreadyOpen = 32;
inline constexpr int32_t ExclusiveAccessFailed = 35;
inline constexpr int32_t MountFailed = 36; // the drive's file system cannot be read
inline constexpr int32_t AccessDenied = 38;
inline constexpr int32_t ReadOnlyKey = 40;
inline constexpr int32_t ReadOnlyFile = 41; // the drive file cannot be written: open it read-only
inline constexpr int32_t CancelledByUser = 100;

} // namespace vmq::EngineCode
