#pragma once

#include "core/VMQEngine.h"

#include <string>
#include <vector>

namespace vmq {

// One open drive of the engine, as read from a MountedDrivesInfo record.
struct MountedDrive {
    char letter; // 'A'..'Z'
    std::string path; // the container path in its ordinary form
};

// An engine path in its ordinary form: "\??\D:\x\a.vmq" gives "D:\x\a.vmq",
// "\??\UNC\srv\share\a.vmq" gives "\\srv\share\a.vmq", "\??\/home/a.vmq" gives "/home/a.vmq".
std::string KernelPathToOrdinaryPath(const std::string& kernelPath);

// The path of entry letterIndex (0 = 'A'), converted from UTF-16; the mask is not consulted.
std::string MountedDrivePath(const MountedDrivesInfo& info, int letterIndex);

// Every entry whose mask bit is set, in letter order.
std::vector<MountedDrive> MountedDrivesOf(const MountedDrivesInfo& info);

} // namespace vmq
