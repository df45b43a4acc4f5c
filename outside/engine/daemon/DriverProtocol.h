#pragma once

// Commands between the engine library and the driver daemon (fields after the command):
//   STATUS                                       -> OK version
//   MOUNT offset path letter readOnly cache fixed key -> RESULT code readOnly cache
//   UNMOUNT letter force                         -> RESULT code
//   LIST                                         -> DRIVES (letter path)...
//   KILLCACHE                                    -> RESULT 0
//   FORMAT path offset key fileSystem            -> PROGRESS percent phase (answered GO or
//                                                   CANCEL) ... then RESULT code
//   SHUTDOWN                                     -> RESULT 0, then the daemon unmounts all and ends
namespace vmqe::protocol {

inline constexpr const char* kStatus = "STATUS";
inline constexpr const char* kMount = "MOUNT";
inline constexpr const char* kUnmount = "UNMOUNT";
inline constexpr const char* kList = "LIST";
inline constexpr const char* kKillCache = "KILLCACHE";
inline constexpr const char* kFormat = "FORMAT";
inline constexpr const char* kShutdown = "SHUTDOWN";

inline constexpr const char* kOk = "OK";
inline constexpr const char* kResult = "RESULT";
inline constexpr const char* kDrives = "DRIVES";
inline constexpr const char* kProgress = "PROGRESS";
inline constexpr const char* kGo = "GO";
inline constexpr const char* kCancel = "CANCEL";

inline constexpr const char* kExt4 = "ext4";
inline constexpr const char* kNtfs = "ntfs";

// The driver's version number as GetDriverVersion reports it.
inline constexpr int kDriverVersion = 0x0801;

} // namespace vmqe::protocol

namespace vmqe::code {
// Engine result codes the driver side reports.
inline constexpr int kOk = 0;
inline constexpr int kSystemError = 1;
inline constexpr int kWrongPassword = 3;
inline constexpr int kWrongFormat = 4;
inline constexpr int kBadLetter = 5;
inline constexpr int kDriveNotFound = 6;
inline constexpr int kFilesOpen = 7;
inline constexpr int kBadSize = 8;
inline constexpr int kNoDriver = 17;
inline constexpr int kAlreadyOpen = 32;
inline constexpr int kExclusiveAccess = 35;
inline constexpr int kAccessDenied = 38;
inline constexpr int kDriverOpenFailed = 81;
inline constexpr int kBadParameter = 90;
inline constexpr int kBadBuffer = 91;
inline constexpr int kCancelled = 100;
inline constexpr int kFormatFailed = 142;
inline constexpr int kNotExpandable = 8100;
} // namespace vmqe::code
