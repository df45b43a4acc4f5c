// The engine's list of open drives: the input fills the record the engine hands back; every
// drive named lies in the letter mask, in letter order, with its path in ordinary form.

#include "FuzzCheck.h"

#include "core/MountedDrives.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vmq::MountedDrivesInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, data, std::min(size, sizeof info));
    const std::vector<vmq::MountedDrive> drives = vmq::MountedDrivesOf(info);
    FUZZ_CHECK(drives.size() == size_t(std::popcount(info.LetterMask & ((1u << 26) - 1))));
    for (size_t i = 0; i < drives.size(); ++i) {
        FUZZ_CHECK(drives[i].letter >= 'A' && drives[i].letter <= 'Z');
        FUZZ_CHECK(info.LetterMask & (1u << (drives[i].letter - 'A')));
        FUZZ_CHECK(i == 0 || drives[i - 1].letter < drives[i].letter);
        FUZZ_CHECK(drives[i].path == vmq::MountedDrivePath(info, drives[i].letter - 'A'));
    }
    // The conversion on its own, over the input as a text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string ordinary = vmq::KernelPathToOrdinaryPath(text);
    FUZZ_CHECK(ordinary.size() <= text.size());
    return 0;
}
