#pragma once

#include "outside/engine/container/ResultCodes.h"

// The names of the commands between the engine library and the driver daemon and of their
// answers; each request and answer, field by field, is a type in DriverWire.h.
// Framing (Wire.h): a 4-byte length, then the fields; at most 1 MiB and 4,096 fields a frame.
// The client sends nothing before the listener's SO_PEERCRED shows root or its own user. The
// daemon answers at most 16 connections per user and 64 in all (more are closed unanswered),
// and drops a connection whose request has not arrived within 5 s. Refused and failed requests
// go to its log (kind, uid, path, code).
namespace vmqe::protocol {

inline constexpr const char* kStatus = "STATUS";
inline constexpr const char* kMount = "MOUNT";
inline constexpr const char* kUnmount = "UNMOUNT";
inline constexpr const char* kList = "LIST";
inline constexpr const char* kKillCache = "KILLCACHE";
inline constexpr const char* kFormat = "FORMAT";
inline constexpr const char* kShrink = "SHRINK";
inline constexpr const char* kShutdown = "SHUTDOWN";
inline constexpr const char* kHandOver = "HANDOVER";
inline constexpr const char* kRelease = "RELEASE";

inline constexpr const char* kOk = "OK";
inline constexpr const char* kResult = "RESULT";
inline constexpr const char* kDrives = "DRIVES";
inline constexpr const char* kProgress = "PROGRESS";
inline constexpr const char* kGo = "GO";
inline constexpr const char* kCancel = "CANCEL";

inline constexpr const char* kExt4 = "ext4";
inline constexpr const char* kNtfs = "ntfs";

// The driver's version number as GetDriverVersion reports it, unless the engine's settings
// name another ([Driver] Version).
inline constexpr int kDriverVersion = 0x0801;

} // namespace vmqe::protocol
