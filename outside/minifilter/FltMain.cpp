// VMQuorFlt.sys: the minifilter stand-in. Runs as root, serves the port's connections side by
// side (the requests one at a time) and drops a drive's rules when its mount goes away. See
// PROTOCOL.md.

#include "AccessRules.h"
#include "FilterState.h"
#include "FltPaths.h"
#include "PortServer.h"

#include "contracts/ServiceStatusFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Makes every folder along an absolute path, one prefix at a time, starting at index 1 so the
// leading '/' gives no empty prefix; "/run/vmquor/ports" makes "/run", "/run/vmquor", then
// "/run/vmquor/ports", and a folder that is already there counts as made.
bool makeFolders(const std::string& path)
{
    std::string partial;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            partial = path.substr(0, i);
            if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// The text of the config file named after the last "--config" that has a value after it, else
// VMQuorFlt.conf beside the executable; a file that cannot be opened gives empty text.
std::string configText(int argc, char** argv)
{
    std::string path;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--config")
            path = argv[i + 1];
    if (path.empty()) {
        char self[PATH_MAX];
        // One byte is kept back and the string is built from exactly n bytes, since readlink
        // writes no terminating zero.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n > 0) {
            std::string exe(self, static_cast<size_t>(n));
            path = exe.substr(0, exe.rfind('/') + 1) + "VMQuorFlt.conf";
        }
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Started as a service, the program reports its state where VMQ_SERVICE_STATUS says; a report
// that cannot be written is told on standard error (the service's log).
void reportServiceState(int state, int checkPoint, int waitHintMs)
{
    std::string error;
    if (!vmq::contracts::reportServiceStatus(state, checkPoint, waitHintMs, error))
        std::fprintf(stderr, "VMQuorFlt: service status: %s\n", error.c_str());
}

// The listening descriptor, or -1 after saying why on standard error.
int listenOnPort()
{
    const std::string path = vmqf::portPath();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating zero, which is copied just
    // below.
    if (path.size() >= sizeof(address.sun_path) || !makeFolders(vmqf::portFolder())) {
        std::fprintf(stderr, "VMQuorFlt: cannot prepare %s\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A port that still answers belongs to a running minifilter; a dead one's socket is cleared.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        std::fprintf(stderr, "VMQuorFlt: already running at %s\n", path.c_str());
        ::close(fd);
        return -1;
    }
    ::close(fd);
    ::unlink(path.c_str());
    // The stale socket file is removed first because bind refuses a path that already exists; mode
    // 0666 lets every user connect, and each request is then judged by the peer credentials taken
    // at accepting.
    const int server = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(path.c_str(), 0666) != 0 || ::listen(server, 16) != 0) {
        std::fprintf(stderr, "VMQuorFlt: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    return server;
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0)
        std::fprintf(stderr, "VMQuorFlt: not running as root; access rules and redirections will fail\n");
    // The signals are blocked before signalfd and before any thread starts, so they never
    // interrupt the process: every thread inherits the mask, and the signals only show up as
    // readable data on signalFd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    // reportServiceState is called again before serving and at the end, each time with different
    // values.
    reportServiceState(2, 1, 3000);

    const int server = listenOnPort();
    if (server < 0)
        return 1;
    // The kernel marks mountinfo with POLLPRI and POLLERR whenever the mount table changes, which
    // the loop below watches for.
    const int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);

    int status = 0;
    {
        // The scope ends before the port is unlinked: the PortServer, declared after the state,
        // goes first and waits for its connection threads, so no thread still uses the FilterState
        // when its destructor detaches the redirections.
        vmqf::FilterState state(vmqf::fileManagersFromConfig(configText(argc, argv)));
        vmqf::PortServer port(state);
        pollfd fds[3] = {{server, POLLIN, 0}, {mounts, POLLPRI, 0}, {signalFd, POLLIN, 0}};
        std::fprintf(stderr, "VMQuorFlt: listening on %s\n", vmqf::portPath().c_str());
        reportServiceState(4, 0, 0);
        for (;;) {
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                status = 1;
                break;
            }
            // Any event on the signal descriptor ends the loop; the signal is never read, only
            // taken as the order to stop.
            if (fds[2].revents)
                break;
            if (fds[1].revents & (POLLPRI | POLLERR))
                port.mountsChanged();
            if (fds[0].revents & POLLIN) {
                // A failed accept is passed over, and the loop goes back to polling.
                const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    port.serve(client);
            }
        }
    }
    ::unlink(vmqf::portPath().c_str());
    ::close(server);
    reportServiceState(1, 0, 0);
    return status;
}
