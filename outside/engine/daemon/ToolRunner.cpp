/*
 * Finds a tool in fixed system folders and forks it with its input on /dev/null and both outputs
 * on one descriptor. run() reads that output from a pipe, asks the poll callback about every 200
 * ms, then reaps the child and turns its status into a result.
 */
#include "outside/engine/daemon/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vmqe {

std::string ToolRunner::locate(const std::string& name)
{
    // Tried in this order; the first executable file wins.
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        std::string p = std::string(dir) + "/" + name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return name;
}

pid_t ToolRunner::spawn(const std::vector<std::string>& argv, int outputFd)
{
    if (argv.empty())
        return -1;
    std::string program = locate(argv[0]);
    // All allocation happens before fork, so the child calls only open, dup2, close, execv and
    // _exit.
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (const auto& a : argv)
        raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    int out = outputFd >= 0 ? outputFd : null;
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Leave no descriptor of the daemon (sockets, containers, /dev/fuse) to the tool.
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    ::execv(program.c_str(), raw.data());
    ::_exit(127);
}

int ToolRunner::run(const std::vector<std::string>& argv, std::string* output, const std::function<bool()>& poll)
{
    int pipefd[2];
    // Close-on-exec keeps the read end out of the child; dup2 clears the flag on the copies of the
    // write end.
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    // Closing the parent's write end right away lets read() see end of file once the child side
    // closes it.
    pid_t pid = spawn(argv, pipefd[1]);
    ::close(pipefd[1]);
    if (pid < 0) {
        ::close(pipefd[0]);
        return -1;
    }
    bool cancelled = false;
    auto lastPoll = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p {pipefd[0], POLLIN, 0};
        int r = ::poll(&p, 1, 200);
        if (r > 0) {
            char buf[4096];
            ssize_t n = ::read(pipefd[0], buf, sizeof(buf));
            if (n > 0) {
                // Past 64 KiB the output is still drained, so the tool is not stalled by a full
                // pipe, but it is no longer kept.
                if (output && output->size() < 65536)
                    output->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EINTR)) {
                break;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (poll && now - lastPoll >= std::chrono::milliseconds(200)) {
            lastPoll = now;
            if (!poll()) {
                cancelled = true;
                ::kill(pid, SIGTERM);
                break;
            }
        }
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cancelled)
        return -2;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

} // namespace vmqe
