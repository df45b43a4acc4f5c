#pragma once

#include <string>

namespace vmq {

// What the launcher asks about the medium a file lies on.
bool IsCompressedPath(const std::string& path);  // the file system compresses it (FS_COMPR_FL)
bool IsRemotePath(const std::string& path);      // on a network file system
bool IsRemovablePath(const std::string& path);   // on a removable block device
// The root of the file system that holds `path` (its mount point).
std::string FileSystemRootOf(const std::string& path);

} // namespace vmq
