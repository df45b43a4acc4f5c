#pragma once

#include <string>
#include <vector>

namespace vmq {

// Runs a program from an argument vector (never through a shell) and waits for it. A bare
// program name is looked for in the system's program folders only, not along $PATH.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // The exit code, or -1 when the program could not be started or did not end normally.
    // `output` (may be null) receives what it wrote to its standard output.
    [[nodiscard]] virtual int run(const std::vector<std::string>& argv, std::string* output = nullptr) = 0;
    static CommandRunner& system();
    // The absolute path of a program name, empty when it is not installed.
    static std::string locate(const std::string& program);
};

} // namespace vmq
