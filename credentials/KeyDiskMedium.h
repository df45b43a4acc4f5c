#pragma once

#include <stdexcept>
#include <string>

namespace vmq {

// Raised for a drive letter outside "A".."Z".
class EConvertError : public std::invalid_argument {
public:
    explicit EConvertError(const std::string& message) : std::invalid_argument(message) {}
};

// The letter's mount point exists and something is mounted there (no medium, nothing mounted:
// false). A letter outside A..Z (either case) raises EConvertError "Not a valid drive ID".
bool DriveHasMedium(char letter);

// The letter's mount point is a file system on a block device the kernel marks as removable.
bool IsRemovableDrive(char letter);

// The existing file or folder lies on a block device the kernel marks as removable (wherever it
// is mounted: a stick the desktop mounted under /media has no letter).
bool IsOnRemovableMedium(const std::string& path);

} // namespace vmq
