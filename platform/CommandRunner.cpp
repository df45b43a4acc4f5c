/*
 * Runs a program through fork and execv, collects its standard output through a pipe, and returns
 * its exit code once it ends. The program path comes from locate, which searches a fixed list of
 * system folders only.
 */
#include "platform/CommandRunner.h"
#include "platform/ProgramLookup.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vmq {

namespace {

class SystemCommandRunner : public CommandRunner {
public:
    int run(const std::vector<std::string>& argv, std::string* output) override
    {
        if (argv.empty())
            return -1;
        const std::string program = locate(argv[0]);
        if (program.empty())
            return -1;
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int pipeFds[2];
        // O_CLOEXEC keeps the pipe out of other programs. The child's dup2 copy on descriptor 1 is
        // not close-on-exec, so it survives execv.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return -1;
        pid_t pid = ::fork();
        if (pid < 0) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            return -1;
        }
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 2);
            }
            ::dup2(pipeFds[1], 1);
            ::execv(program.c_str(), args.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The parent has closed its write end, so read returns 0 once the child and its
        // descendants have closed theirs. Reads interrupted by a signal are retried.
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (output)
                output->append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A failed execv shows up as exit code 127. A child ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

CommandRunner& CommandRunner::system()
{
    static SystemCommandRunner runner;
    return runner;
}

std::string CommandRunner::locate(const std::string& program)
{
    return FindProgramIn(program, {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

} // namespace vmq
