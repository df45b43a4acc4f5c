#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vmqtest {

// Starts a program of the build as a child of the test, on the offscreen platform. `log`, when
// given, receives what it and the processes it starts write (appended, or anew with `fresh`);
// `inChild` runs in the child just before the program does, for what a test sets up there.
inline pid_t StartChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& log = {}, bool fresh = false,
                               const std::function<void()>& inChild = {})
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (!log.empty()) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | (fresh ? O_TRUNC : O_APPEND) | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
    }
    std::vector<char*> argv {const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (inChild)
        inChild();
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

} // namespace vmqtest
