#pragma once

// Reading and writing a drive header in its container, crash-safe through the journal region.

#include "ContainerFile.h"
#include "VolumeHeader.h"

namespace vmqe {

class HeaderStore {
public:
    // Reads the header at `volumeOffset`; a completed journal wins over the header in place.
    // 0, or 4 when there is no whole header there.
    [[nodiscard]] static int read(const ContainerFile& f, uint64_t volumeOffset, VolumeHeader& out);
    // Raw 5,632 bytes as `read` chose them (for key backups).
    [[nodiscard]] static int readRaw(const ContainerFile& f, uint64_t volumeOffset, VolumeHeader::Bytes& out);
    // Writes `h` (generation counted up) through journal, header and journal wipe, each synced.
    // The caller holds the exclusive lock. 0, or 7500.
    [[nodiscard]] static int write(ContainerFile& f, uint64_t volumeOffset, VolumeHeader& h);
    // Writes raw header bytes the same way (restoring a backup).
    [[nodiscard]] static int writeRaw(ContainerFile& f, uint64_t volumeOffset, const VolumeHeader::Bytes& raw);
};

} // namespace vmqe
