#pragma once

#include <cstdint>
#include <string>

namespace vmq {

// Bytes a file takes on its volume (allocated blocks; a growing drive is sparse), -1 on error.
int64_t FileSizeOnDisk(const std::string& path);
// A byte count in German words ("1 Gigabyte und 512 Megabyte").
std::string ByteCountToGermanText(int64_t bytes);

} // namespace vmq
