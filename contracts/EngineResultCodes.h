#pragma once

#include <cstdint>

// The result codes every engine export and the driver daemon answer with; the program turns
// them into its messages. One list for both ends: a code changes here or nowhere.
namespace vmqc::rc {

inline constexpr int32_t Ok = 0;
inline constexpr int32_t OsError = 1;
inline constexpr int32_t NoMemory = 2;
inline constexpr int32_t WrongPassword = 3;
inline constexpr int32_t BadFormat = 4;           // not a drive, damaged or manipulated header
inline constexpr int32_t BadDriveLetter = 5;
inline constexpr int32_t NotFound = 6;
inline constexpr int32_t FilesOpen = 7;
inline constexpr int32_t BadSize = 8;
inline constexpr int32_t NtfsCompressed = 9;
inline constexpr int32_t KeyChangeDriveType = 10; // the key cannot be changed on this kind of drive
inline constexpr int32_t KeyChangeDriverVersion = 11; // nor with this driver
inline constexpr int32_t DriveAccessFailed = 12;
inline constexpr int32_t DriveWriteFailed = 13;
inline constexpr int32_t DriveExclusiveFailed = 14; // the drive could not be had alone
inline constexpr int32_t DriveReadFailed = 15;
inline constexpr int32_t WrongDriverVersion = 16;
inline constexpr int32_t DriverNotReady = 17;
inline constexpr int32_t DriverNotAnswering = 18;
inline constexpr int32_t OpenedByWriter = 20;     // another program writes to the file
inline constexpr int32_t AlreadyOpen = 32;
inline constexpr int32_t TooManyDrives = 33;      // the eight drives are open
inline constexpr int32_t NoFreeLetter = 34;
inline constexpr int32_t ExclusiveAccess = 35;    // the file could not be had alone
inline constexpr int32_t MountFailed = 36;        // the drive's file system cannot be read
inline constexpr int32_t BadDeviceObject = 37;
inline constexpr int32_t AccessDenied = 38;
inline constexpr int32_t ReadOnlyKey = 40;
inline constexpr int32_t ReadOnlyFile = 41;       // the drive file, its folder or medium cannot be written
inline constexpr int32_t BadSizeChoice = 51;
inline constexpr int32_t BadPath = 52;
inline constexpr int32_t BadPasswordLength = 53;
inline constexpr int32_t NotAPartition = 54;      // not a physical partition
inline constexpr int32_t InUse = 55;
inline constexpr int32_t PartitionTooLarge = 56;
inline constexpr int32_t ExtendedPartition = 57;  // extended partitions are not supported
inline constexpr int32_t SizeUnknown = 58;        // the size cannot be found, perhaps no medium
inline constexpr int32_t PartitionMissing = 60;
inline constexpr int32_t ServiceNotReachable = 70; // the service's pipe does not answer
inline constexpr int32_t CloseFailed = 71;
inline constexpr int32_t SymbolicLinkError = 72;
inline constexpr int32_t DriverOpenFailed = 81;
inline constexpr int32_t BadParameter = 90;
inline constexpr int32_t BufferTooSmall = 91;
inline constexpr int32_t OutOfRange = 92;         // also: no such property, no such key slot
inline constexpr int32_t Cancelled = 100;
inline constexpr int32_t NotSupported = 102;
inline constexpr int32_t FileNeeded = 120;        // a file is needed, not a device
inline constexpr int32_t FormatFailed = 142;
inline constexpr int32_t DismountFailed = 147;
inline constexpr int32_t OldFormat = 2002;
inline constexpr int32_t NeedsVersion6 = 2003;
inline constexpr int32_t PropertyAreaFull = 4001;
inline constexpr int32_t NoSuchDevice = 4400;
inline constexpr int32_t GlueFrontMissing = 6000;
inline constexpr int32_t GlueBackMissing = 6001;
inline constexpr int32_t GlueFailed = 6002;
inline constexpr int32_t RestoreFailed = 6057;
inline constexpr int32_t HeaderWriteFailed = 7500;
inline constexpr int32_t NoEntropy = 7600;
inline constexpr int32_t NotExpandable = 8100;
inline constexpr int32_t General = -99;

} // namespace vmqc::rc
