#pragma once

// The engine's result codes, as the system translates them into messages.

namespace vmqe::rc {

constexpr int Ok = 0;
constexpr int OsError = 1;
constexpr int NoMemory = 2;
constexpr int WrongPassword = 3;
constexpr int BadFormat = 4;           // not a drive, damaged or manipulated header
constexpr int BadDriveLetter = 5;
constexpr int NotFound = 6;
constexpr int BadSize = 8;
constexpr int DriverNotReady = 17;
constexpr int AccessDenied = 38;
constexpr int ReadOnlyKey = 40;
constexpr int ReadOnlyFile = 41;       // the container file (or its folder or medium) cannot be written
constexpr int BadSizeChoice = 51;
constexpr int BadPath = 52;
constexpr int BadPasswordLength = 53;
constexpr int InUse = 55;
constexpr int PartitionMissing = 60;
constexpr int BadParameter = 90;
constexpr int BufferTooSmall = 91;
constexpr int OutOfRange = 92;         // also: no such property, no such key slot
constexpr int Cancelled = 100;
constexpr int NotSupported = 102;
constexpr int OldFormat = 2002;
constexpr int NeedsVersion6 = 2003;
constexpr int PropertyAreaFull = 4001;
constexpr int NoSuchDevice = 4400;
constexpr int GlueFrontMissing = 6000;
constexpr int GlueBackMissing = 6001;
constexpr int GlueFailed = 6002;
constexpr int RestoreFailed = 6057;
constexpr int HeaderWriteFailed = 7500;
constexpr int NoEntropy = 7600;
constexpr int General = -99;

} // namespace vmqe::rc
