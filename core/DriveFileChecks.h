#pragma once

#include <string>

namespace vmq {

// What the opens of the window, the remote control and the launcher ask about a drive file and
// the medium it lies on.

// The file system compresses the file (FS_COMPR_FL), or its folder when the file does not
// exist; false when neither exists or the flags cannot be read.
bool IsNtfsCompressed(const std::string& path);
// The path whose flag decides: the path when it exists, else its folder; empty when neither does.
std::string CompressionSubject(const std::string& path);
bool IsRemotePath(const std::string& path);      // on a network file system
bool IsRemovablePath(const std::string& path);   // on a removable block device
// The root of the file system that holds `path` (its mount point).
std::string FileSystemRootOf(const std::string& path);
// The root of the medium a drive file lies on: the mount point of the file system that holds it,
// or, where the path's folders are gone, the first missing folder (where the medium was mounted).
std::string MediumRootOf(const std::string& path);

} // namespace vmq
