#pragma once

// Two tests of a drive file that several places ask: a growing (sparse) drive, and a drive
// created quickly (its data area never written through).

#include <string>

namespace vmq {

class DriveEngine;

// Nominal size and size on disk both above 0, and less on disk than nominal.
bool IsGrowingDriveFile(const std::string& path);
// The drive's "QC" property is exactly "1"; false for drives of version 2 and files without a drive.
bool IsQuickCreatedDrive(DriveEngine& engine, const std::string& path);

} // namespace vmq
