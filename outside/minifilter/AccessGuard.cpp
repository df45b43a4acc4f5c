/*
 * Answers fanotify open-permission events on marked mounts from a shared AccessRules set. start
 * creates the group and a stop eventfd and runs run on a worker thread; markMount adds mounts, and
 * setRules replaces the rules under a mutex while allows reads them from that thread. Each open is
 * allowed or denied from the opening program's flags, and for restricted reads the thread's
 * current syscall decides whether the open writes. The destructor signals the eventfd, joins the
 * thread and only then closes both descriptors.
 */
#include "AccessGuard.h"

#include "FltText.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>

namespace vmqf {

namespace {
// With FAN_ONDIR, opens of directories are asked about too.
constexpr uint64_t kOpenMask = FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM | FAN_ONDIR;

std::string readLink(const std::string& path)
{
    char buffer[PATH_MAX];
    // One byte is held back and the result is built from its length, since readlink writes no
    // terminator; a failure gives an empty name.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}
} // namespace

AccessGuard::AccessGuard(std::vector<std::wstring> fileManagers) : m_fileManagers(std::move(fileManagers)) { }

AccessGuard::~AccessGuard()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The write wakes poll in run, which returns as soon as the stop descriptor is readable.
        [[maybe_unused]] ssize_t w = ::write(m_stop, &one, sizeof(one));
        m_thread.join();
    }
    // Closing the group lets every open still waiting for an answer through.
    if (m_group >= 0)
        ::close(m_group);
    if (m_stop >= 0)
        ::close(m_stop);
}

bool AccessGuard::start()
{
    // FAN_REPORT_TID makes event->pid a thread id, which allows needs for /proc/<tid>;
    // FAN_NONBLOCK keeps a read after poll from blocking.
    m_group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_REPORT_TID | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (m_group < 0)
        return false;
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

bool AccessGuard::markMount(int fd)
{
    // "." below the descriptor: fanotify takes no O_PATH descriptor by itself.
    return ::fanotify_mark(m_group, FAN_MARK_ADD | FAN_MARK_MOUNT, kOpenMask, fd, ".") == 0;
}

void AccessGuard::setRules(const AccessRules& rules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules = rules;
}

bool AccessGuard::allows(int tid, bool exec)
{
    const std::string task = "/proc/" + std::to_string(tid);
    // The minifilter's own reads (resolving folders on the drive) always pass.
    if (::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0)
        return true;
    const std::string program = readLink(task + "/exe");
    int64_t flags;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        flags = m_rules.flagsFor(upperWide(program), m_fileManagers);
    }
    // A negative value means no rule matched, and the open is allowed.
    if (flags < 0 || flags == afReadWrite)
        return true;
    if (flags == afNone)
        return false;
    // With any restricting flags other than afNone, running a program is allowed.
    if (exec)
        return true;
    // The thread queues the event before it goes to sleep; until it sleeps the kernel shows its
    // call only as "running". It sleeps within moments, so look again for a while.
    std::string line;
    // At most 500 reads 100 µs apart, about 50 ms; a line still "running" has no number, so
    // opensForWrite treats it as writing and the open is denied.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream syscall(task + "/syscall");
        line.clear();
        std::getline(syscall, line);
        if (line.rfind("running", 0) != 0)
            break;
        ::usleep(100);
    }
    return !opensForWrite(line);
}

void AccessGuard::run()
{
    alignas(fanotify_event_metadata) char buffer[8192];
    pollfd fds[2] = {{m_group, POLLIN, 0}, {m_stop, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        // With a nonblocking group, an error or empty read just goes back to poll.
        const ssize_t n = ::read(m_group, buffer, sizeof(buffer));
        if (n <= 0)
            continue;
        auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        ssize_t left = n;
        for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->vers != FANOTIFY_METADATA_VERSION)
                continue;
            if (event->mask & (FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM)) {
                fanotify_response response {};
                response.fd = event->fd;
                // Each permission event gets exactly one answer, so the open waiting on it can go
                // on.
                response.response = allows(event->pid, event->mask & FAN_OPEN_EXEC_PERM) ? FAN_ALLOW : FAN_DENY;
                [[maybe_unused]] ssize_t w = ::write(m_group, &response, sizeof(response));
            }
            if (event->fd >= 0)
                ::close(event->fd);
        }
    }
}

} // namespace vmqf
