#pragma once

// Finding a drive inside a file: at offset 0 for a drive file, or where the glue trailer at the
// end of the file says for a drive glued behind another file.

#include "ContainerFile.h"
#include "VolumeHeader.h"

namespace vmqe {

constexpr size_t kTrailerSize = 32;

class GlueTrailer {
public:
    static void make(uint64_t volumeOffset, uint64_t volumeLength, uint8_t out[kTrailerSize]);
    [[nodiscard]] static bool parse(const uint8_t in[kTrailerSize], uint64_t& volumeOffset, uint64_t& volumeLength);
};

class VolumeLocator {
public:
    // 0 with the offset and header of the drive, or 4 when the file holds none.
    [[nodiscard]] static int find(const ContainerFile& f, uint64_t& offset, VolumeHeader& header);
};

} // namespace vmqe
