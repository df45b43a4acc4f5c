/*
 * Sets up and tears down a minifilter test on a real machine. SetUp, which needs root and
 * fanotify, mounts a tmpfs drive under the resolved test root and links it as dosdevices/g:. It
 * then forks the filter image with stderr sent to a log, loads the filter library and polls until
 * its version query succeeds. TearDown stops that child with SIGTERM, expects a zero exit and
 * prints the log's tail on failure. The helpers open a raw port connection, turn paths into
 * drive-letter form, run code as nobody and run commands.
 */
#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "MinifilterFixture.h"

#include "filterlib/FilterMessages.h"
#include "platform/CommandRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vmqtest {

void MinifilterFixture::SetUp()
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root, vmqtest::Need::Fanotify);
    char real[PATH_MAX];
    // realpath resolves every link in the root, so the drive, link and log paths built from it
    // hold no link components.
    ASSERT_NE(::realpath(root.path().c_str(), real), nullptr);
    realRoot = real;
    drive = realRoot + "/run/drives/G";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(realRoot + "/dosdevices");
    ASSERT_EQ(::mount("vmqtest", drive.c_str(), "tmpfs", 0, "mode=0755,size=64m"), 0);
    ASSERT_EQ(::symlink(drive.c_str(), (realRoot + "/dosdevices/g:").c_str()), 0);

    const std::string log = realRoot + "/VMQuorFlt.log";
    daemon = ::fork();
    if (daemon == 0) {
        // O_CLOEXEC covers only logFd. The dup2 copy on descriptor 2 stays open across exec, so
        // the image's stderr goes to the log. Exit code 126 marks a failed log setup and 127 a
        // failed exec.
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0 || ::dup2(logFd, 2) < 0)
            ::_exit(126);
        const std::string image = std::string(VMQ_BIN_DIR) + "/VMQuorFlt.sys";
        ::execl(image.c_str(), image.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    filter = vmq::TVMQFilterEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL");
    ASSERT_TRUE(filter->IsLoaded());
    ASSERT_TRUE(vmqtest::waitUntil([&] {
        uint32_t version = 0;
        return filter->GetVolumeMinifilterVersion(&version) == 0;
    })) << "the minifilter did not come up";
}

void MinifilterFixture::TearDown()
{
    if (daemon > 0) {
        ::kill(daemon, SIGTERM);
        int status = 0;
        ::waitpid(daemon, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the minifilter did not end cleanly";
    }
    if (HasFailure())
        std::fprintf(stderr, "minifilter's log (last 4 KiB):\n%s\n", daemonLog().substr(daemonLog().size() > 4096 ? daemonLog().size() - 4096 : 0).c_str());
}

std::string MinifilterFixture::daemonLog() const
{
    std::ifstream in(realRoot + "/VMQuorFlt.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int MinifilterFixture::idleConnection() const
{
    const std::string port = realRoot + "/run/ports/VMQuorFltPort";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a path of exactly sizeof(sun_path) bytes is
    // refused.
    if (port.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, port.c_str(), port.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // Returns -1 if either socket or connect fails; otherwise the caller owns the descriptor and
    // must close it.
    return fd;
}

std::u16string MinifilterFixture::letterForm(const std::string& native)
{
    // For example, /tmp/x/a.txt becomes C:\tmp\x\a.txt before it is converted to UTF-16.
    std::string text = "C:" + native;
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return vmq::filter::fromUtf8(text);
}

int MinifilterFixture::asNobody(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is set first: once setresuid drops root, setresgid would no longer be allowed.
        // Both ids become 65534.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The body's result becomes the exit status, so only its low 8 bits survive. 120 means
    // dropping the ids failed, and 121 means the child did not exit normally, for example because
    // a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 121;
}

int MinifilterFixture::run(const std::vector<std::string>& argv)
{
    return vmq::CommandRunner::system().run(argv);
}

} // namespace vmqtest
