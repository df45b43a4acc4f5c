#pragma once

// Checks of drive letters and the folders behind them, for the slots and whoever opens drives.

#include <string>

namespace vmq {

// Write test of the drive's root with "check.tmp".
bool IsDriveWriteProtected(char letter);
bool IsFolderWriteProtected(const std::string& folder);
// The letter is taken by a network connection, or remembered as the user's network drive.
bool IsNetworkLetterInUse(char letter);

} // namespace vmq
