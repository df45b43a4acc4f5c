#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vmqe {

// Runs the file-system tools (mkfs.ext4, mkntfs, ntfs-3g, fuse2fs) with argument vectors, never
// through a shell, so no path from a request is ever parsed as a command line.
class ToolRunner {
public:
    // Full path of a tool in the system folders, or the name itself when not found.
    static std::string locate(const std::string& name);

    // Starts the tool with its output going to `outputFd` (or /dev/null for -1). Returns the pid.
    static pid_t spawn(const std::vector<std::string>& argv, int outputFd = -1);

    // Runs the tool to its end and returns its exit status (-1 when it could not run or was
    // killed). `output` receives what it printed. `poll` is asked every 200 ms while the tool
    // runs; returning false stops the tool and the result is -2.
    [[nodiscard]] static int run(const std::vector<std::string>& argv, std::string* output = nullptr,
                   const std::function<bool()>& poll = {});
};

} // namespace vmqe
