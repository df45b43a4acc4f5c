#pragma once

// Where a partition image may go. The image is written beside its target and renamed over it, so
// a target that is the partition's own disk file, the partition itself, or a file on a file system
// mounted from the partition would destroy what is being saved.

#include <string>

#include "TargetPath.h"

namespace vmqe {

// True when `image` names a file that holds the bytes of `source` (same device and inode, links
// followed; a block device by its number, the whole disk of a partition too) or lies on a file
// system mounted from the device that serves `source`.
bool imageTargetHitsSource(const Target& source, const std::string& image);

} // namespace vmqe
