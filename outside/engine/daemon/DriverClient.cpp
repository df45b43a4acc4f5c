#include "outside/engine/daemon/DriverClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "outside/engine/daemon/DriverProtocol.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "outside/engine/daemon/Wire.h"

namespace vmqe {

namespace {

int connectTo(const std::string& path)
{
    sockaddr_un addr {};
    if (path.size() >= sizeof(addr.sun_path))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Connection {
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One request, one answer whose first field is RESULT; its code, or 17 when nobody answered.
int simpleRequest(int fd, const Message& request, Message* answerOut = nullptr)
{
    Connection c(fd);
    if (!c.ok())
        return rc::DriverNotReady;
    Message answer;
    if (!sendMessage(c.fd(), request) || !receiveMessage(c.fd(), answer) || answer.command() != protocol::kResult)
        return rc::DriverNotReady;
    int result = static_cast<int>(answer.number(1));
    if (answerOut)
        *answerOut = std::move(answer);
    return result;
}

} // namespace

namespace {
// One for the process, not one per thread: this code is also part of the engine library, which
// programs load and unload at run time, and a library's own thread-local storage left behind by
// an unload crashes LeakSanitizer's scan at process exit.
std::mutex g_refusalMutex;
std::string g_refusal;

void setRefusal(std::string text)
{
    std::lock_guard lock(g_refusalMutex);
    g_refusal = std::move(text);
}
}

std::string DriverClient::lastRefusal()
{
    std::lock_guard lock(g_refusalMutex);
    return g_refusal;
}

namespace {

// Keys go to a driver only: the listener must be root or this user.
bool trusted(int fd, const std::string& path)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        setRefusal(path + ": no peer credentials");
    else if (cred.uid != 0 && cred.uid != ::geteuid())
        setRefusal(path + " is served by user " + std::to_string(cred.uid));
    else
        return true;
    ::close(fd);
    return false;
}

} // namespace

int DriverClient::connectToOwnDaemon()
{
    // A user's own daemon only counts in a folder that nobody else could have made.
    struct stat st {};
    if (::lstat(paths::userSocketFolder().c_str(), &st) != 0)
        return -1;
    std::string problem = paths::privateFolderProblem(paths::userSocketFolder());
    if (!problem.empty()) {
        setRefusal(problem);
        return -1;
    }
    int fd = connectTo(paths::userSocket());
    return fd >= 0 && trusted(fd, paths::userSocket()) ? fd : -1;
}

int DriverClient::connectToDaemon()
{
    setRefusal({});
    int fd = connectToOwnDaemon();
    if (fd >= 0)
        return fd;
    fd = connectTo(paths::machineSocket());
    if (fd >= 0 && trusted(fd, paths::machineSocket()))
        return fd;
    return -1;
}

bool DriverClient::status(int& version)
{
    Connection c(connectToDaemon());
    if (!c.ok())
        return false;
    Message answer;
    if (!sendMessage(c.fd(), Message(protocol::kStatus)) || !receiveMessage(c.fd(), answer) || answer.command() != protocol::kOk)
        return false;
    version = static_cast<int>(answer.number(1));
    return true;
}

int DriverClient::mount(const MountRequest& request, std::string_view key, bool& readOnly, bool& cache)
{
    Message m(protocol::kMount);
    m.add(static_cast<int64_t>(request.volumeOffset))
        .add(request.container)
        .add(std::string_view(&request.letter, 1))
        .add(request.readOnly ? 1 : 0)
        .add(request.cache ? 1 : 0)
        .add(request.fixed ? 1 : 0)
        .add(key);
    Message answer;
    int result = simpleRequest(connectToDaemon(), m, &answer);
    if (answer.size() >= 4) {
        readOnly = answer.number(2) != 0;
        cache = answer.number(3) != 0;
    }
    return result;
}

int DriverClient::unmount(char letter, bool force)
{
    Message m(protocol::kUnmount);
    m.add(std::string_view(&letter, 1)).add(force ? 1 : 0);
    return simpleRequest(connectToDaemon(), m);
}

int DriverClient::listDrives(std::vector<MountedDrive>& drives)
{
    drives.clear();
    Connection c(connectToDaemon());
    if (!c.ok())
        return rc::DriverNotReady;
    Message answer;
    if (!sendMessage(c.fd(), Message(protocol::kList)) || !receiveMessage(c.fd(), answer) || answer.command() != protocol::kDrives)
        return rc::DriverNotReady;
    for (size_t i = 1; i + 1 < answer.size(); i += 2) {
        if (answer.field(i).size() != 1)
            continue;
        drives.push_back({answer.field(i)[0], answer.field(i + 1)});
    }
    return rc::Ok;
}

int DriverClient::killPasswordCache() { return simpleRequest(connectToDaemon(), Message(protocol::kKillCache)); }

int DriverClient::format(const std::string& container, uint64_t volumeOffset, std::string_view key, bool ntfs,
                         const Progress& progress)
{
    Connection c(connectToDaemon());
    if (!c.ok())
        return rc::DriverNotReady;
    Message m(protocol::kFormat);
    m.add(container).add(static_cast<int64_t>(volumeOffset)).add(key).add(ntfs ? protocol::kNtfs : protocol::kExt4);
    if (!sendMessage(c.fd(), m))
        return rc::DriverNotReady;
    m.wipe();
    for (;;) {
        Message answer;
        if (!receiveMessage(c.fd(), answer))
            return rc::DriverNotReady;
        if (answer.command() == protocol::kResult)
            return static_cast<int>(answer.number(1));
        if (answer.command() != protocol::kProgress)
            return rc::DriverNotReady;
        bool goOn = !progress || progress(static_cast<int>(answer.number(1)), static_cast<int>(answer.number(2)));
        if (!sendMessage(c.fd(), Message(goOn ? protocol::kGo : protocol::kCancel)))
            return rc::DriverNotReady;
    }
}

int DriverClient::shrink(const std::string& container, uint64_t volumeOffset, std::string_view key, uint64_t hiddenBytes)
{
    Message m(protocol::kShrink);
    m.add(container).add(static_cast<int64_t>(volumeOffset)).add(key).add(static_cast<int64_t>(hiddenBytes));
    return simpleRequest(connectToDaemon(), m);
}

int DriverClient::shutdown() { return simpleRequest(connectToDaemon(), Message(protocol::kShutdown)); }

int DriverClient::startDaemon(const std::string& executable, pid_t& pid)
{
    pid = -1;
    DriverClient probe;
    int version = 0;
    if (probe.status(version))
        return rc::Ok;
    if (::access(executable.c_str(), X_OK) != 0)
        return rc::DriverOpenFailed;
    pid_t child = ::fork();
    if (child < 0)
        return rc::DriverOpenFailed;
    if (child == 0) {
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const char* argv[] = {executable.c_str(), "--per-user", nullptr};
        ::execv(executable.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        if (probe.status(version)) {
            pid = child;
            return rc::Ok;
        }
        int st = 0;
        if (::waitpid(child, &st, WNOHANG) == child)
            return rc::DriverOpenFailed;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return rc::DriverOpenFailed;
}

int DriverClient::stopOwnDaemon(pid_t started, int timeoutMs)
{
    setRefusal({});
    int fd = connectToOwnDaemon();
    if (fd < 0)
        return started > 0 && !waitForExit(started, timeoutMs) ? rc::OsError : rc::Ok;
    // A daemon that does not take the request is still waited for, and that result counts.
    (void)simpleRequest(fd, Message(protocol::kShutdown));
    // Stopping closes the daemon's drives first; give it the time that takes.
    if (started > 0)
        return waitForExit(started, timeoutMs) ? rc::Ok : rc::OsError;
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        int probe = connectToOwnDaemon();
        if (probe < 0)
            return rc::Ok;
        ::close(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return rc::OsError;
}

bool DriverClient::waitForExit(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace vmqe
