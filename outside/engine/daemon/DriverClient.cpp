#include "outside/engine/daemon/DriverClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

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

// One request and its answer, decoded as `Answer`; false when nobody answered or the answer is
// not of that kind.
template <typename Answer>
bool exchange(int fd, const Message& request, Answer& answer)
{
    Connection c(fd);
    Message reply;
    return c.ok() && sendMessage(c.fd(), request) && receiveMessage(c.fd(), reply) && wire::decode(reply, answer);
}

// One request answered by RESULT: its code, or 17 when nobody answered.
template <typename Request>
int simpleRequest(int fd, const Request& request)
{
    wire::Result answer;
    return exchange(fd, wire::encode(request), answer) ? answer.code : rc::DriverNotReady;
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

namespace {

std::atomic<bool> g_sessionFirst {false};

// A daemon of this user counts only in a folder that nobody else could have made.
int connectInPrivateFolder(const std::string& folder, const std::string& socket)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return -1;
    std::string problem = paths::privateFolderProblem(folder);
    if (!problem.empty()) {
        setRefusal(problem);
        return -1;
    }
    int fd = connectTo(socket);
    return fd >= 0 && trusted(fd, socket) ? fd : -1;
}

// A process that runs (a zombie has ended).
bool processRuns(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The session's lock, when an engine holds it, with its note (engine pid, launcher pid).
struct SessionLock {
    bool held = false;
    pid_t engine = 0;
    pid_t launcher = 0;
};

SessionLock sessionLock()
{
    SessionLock lock;
    if (!paths::privateFolderProblem(paths::sessionSocketFolder()).empty())
        return lock;
    const int fd = ::open(paths::sessionLockFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return lock;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::close(fd);
        return lock;
    }
    lock.held = true;
    char text[64] = {};
    if (::pread(fd, text, sizeof text - 1, 0) > 0) {
        long engine = 0, launcher = 0;
        if (std::sscanf(text, "%ld %ld", &engine, &launcher) == 2) {
            lock.engine = static_cast<pid_t>(engine);
            lock.launcher = static_cast<pid_t>(launcher);
        }
    }
    ::close(fd);
    return lock;
}

// Waits until no engine holds the session's lock; true when none does.
bool awaitSessionEnd(int timeoutMs)
{
    for (int waited = 0;; waited += 20) {
        if (!sessionLock().held)
            return true;
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether `pid` is a session's engine of this user.
bool isSessionEngine(pid_t pid)
{
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return line.find(std::string("--launcher") + '\0') != std::string::npos;
}

} // namespace

void DriverClient::preferSessionEngine(bool prefer) { g_sessionFirst = prefer; }

bool DriverClient::prefersSessionEngine() { return g_sessionFirst; }

int DriverClient::connectToOwnDaemon()
{
    return connectInPrivateFolder(paths::userSocketFolder(), paths::userSocket());
}

int DriverClient::connectToSessionEngine()
{
    return connectInPrivateFolder(paths::sessionSocketFolder(), paths::sessionSocket());
}

int DriverClient::connectToDaemon()
{
    setRefusal({});
    int fd = g_sessionFirst ? connectToSessionEngine() : -1;
    if (fd >= 0)
        return fd;
    fd = connectToOwnDaemon();
    if (fd >= 0)
        return fd;
    fd = connectTo(paths::machineSocket());
    if (fd >= 0 && trusted(fd, paths::machineSocket()))
        return fd;
    return -1;
}

bool DriverClient::sessionEngineAnswers()
{
    wire::StatusAnswer answer;
    return exchange(connectToSessionEngine(), wire::encode(wire::Status {}), answer);
}

bool DriverClient::status(int& version)
{
    wire::StatusAnswer answer;
    if (!exchange(connectToDaemon(), wire::encode(wire::Status {}), answer))
        return false;
    version = answer.version;
    return true;
}

int DriverClient::mount(const MountRequest& request, std::string_view key, bool& readOnly, bool& cache)
{
    const wire::Mount m {request.volumeOffset, request.container, request.letter, request.readOnly,
                         request.cache,        request.fixed,     key};
    // A refusal before the drive table leaves the caller's flags as they were.
    wire::MountAnswer answer {rc::DriverNotReady, readOnly, cache};
    if (!exchange(connectToDaemon(), wire::encode(m), answer))
        return rc::DriverNotReady;
    readOnly = answer.readOnly;
    cache = answer.cache;
    return answer.code;
}

int DriverClient::unmount(char letter, bool force)
{
    return simpleRequest(connectToDaemon(), wire::Unmount {letter, force});
}

int DriverClient::listDrives(std::vector<MountedDrive>& drives)
{
    drives.clear();
    wire::ListAnswer answer;
    if (!exchange(connectToDaemon(), wire::encode(wire::List {}), answer))
        return rc::DriverNotReady;
    drives = std::move(answer.drives);
    return rc::Ok;
}

int DriverClient::killPasswordCache() { return simpleRequest(connectToDaemon(), wire::KillCache {}); }

int DriverClient::format(const std::string& container, uint64_t volumeOffset, std::string_view key, bool ntfs,
                         const Progress& progress)
{
    Connection c(connectToDaemon());
    if (!c.ok())
        return rc::DriverNotReady;
    Message m = wire::encode(wire::Format {{container, volumeOffset, key}, ntfs});
    if (!sendMessage(c.fd(), m))
        return rc::DriverNotReady;
    m.wipe();
    for (;;) {
        Message answer;
        if (!receiveMessage(c.fd(), answer))
            return rc::DriverNotReady;
        wire::Result result;
        if (wire::decode(answer, result))
            return result.code;
        wire::Progress report;
        if (!wire::decode(answer, report))
            return rc::DriverNotReady;
        const bool goOn = !progress || progress(report.percent, report.phase);
        if (!sendMessage(c.fd(), wire::encode(wire::ProgressReply {goOn})))
            return rc::DriverNotReady;
    }
}

int DriverClient::shrink(const std::string& container, uint64_t volumeOffset, std::string_view key, uint64_t hiddenBytes)
{
    return simpleRequest(connectToDaemon(), wire::Shrink {{container, volumeOffset, key}, hiddenBytes});
}

int DriverClient::shutdown() { return simpleRequest(connectToDaemon(), wire::Shutdown {}); }

void DriverClient::settleSessionEngine()
{
    const SessionLock lock = sessionLock();
    if (!lock.held)
        return;
    if (lock.launcher == 0 || processRuns(lock.launcher)) {
        // It serves a launcher or awaits one; one that no longer listens is ending: wait for it.
        if (!sessionEngineAnswers())
            (void)awaitSessionEnd(20000);
        return;
    }
    // A leftover: its launcher is gone. Asked to end, it closes its drives (as a forced close,
    // what they hold written out first); one that does not end is killed, and the next engine of
    // the session clears what it left.
    if (lock.engine > 0 && isSessionEngine(lock.engine)) {
        ::kill(lock.engine, SIGCONT);
        ::kill(lock.engine, SIGTERM);
        if (!awaitSessionEnd(20000) && isSessionEngine(lock.engine))
            ::kill(lock.engine, SIGKILL);
    }
    (void)awaitSessionEnd(5000);
}

int DriverClient::startDaemon(const std::string& executable, pid_t& pid)
{
    pid = -1;
    if (sessionEngineAnswers())
        return rc::Ok;
    settleSessionEngine();
    if (sessionLock().held)
        return rc::DriverOpenFailed;
    if (::access(executable.c_str(), X_OK) != 0)
        return rc::DriverOpenFailed;
    const std::string launcher = std::to_string(::getpid());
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
        const char* argv[] = {executable.c_str(), "--per-user", "--launcher", launcher.c_str(), nullptr};
        ::execv(executable.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        if (sessionEngineAnswers()) {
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

int DriverClient::handOverSessionEngine()
{
    return simpleRequest(connectToSessionEngine(), wire::HandOver {});
}

int DriverClient::releaseSessionEngine(pid_t started, int timeoutMs)
{
    setRefusal({});
    const int fd = connectToSessionEngine();
    if (fd < 0)
        return started > 0 && !waitForExit(started, timeoutMs) ? rc::OsError : rc::Ok;
    // An engine that still holds another program's drive stays until that drive is closed.
    if (simpleRequest(fd, wire::Release {}) == rc::InUse)
        return rc::Ok;
    // Ending closes the engine's drives first; give it the time that takes.
    if (started > 0)
        return waitForExit(started, timeoutMs) ? rc::Ok : rc::OsError;
    return awaitSessionEnd(timeoutMs) ? rc::Ok : rc::OsError;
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
