/*
 * Runs the driver daemon for tests and supplies helpers for child processes, sockets, mounts and
 * files. The fixture forks and execs the daemon over its own temporary root and polls it through
 * the client until it answers or exits. On destruction it stops the daemon and detaches the mounts
 * below the root. start, stop and kill share m_pid, which is reset to -1 once the process is
 * reaped. runInChild forks, runs prepare and then work in the child, and sends work's integers
 * back through a pipe.
 */
#include "DriverFixture.h"

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/Wire.h"
#include "support/WaitUntil.h"

namespace vmqtest {

DriverFixture::DriverFixture()
{
    // New key slots in this root cost little to derive: the tests make many drives.
    ::mkdir(m_root.sub("engine").c_str(), 0755);
    std::ofstream(m_root.sub("engine/engine.ini")) << "[KDF]\nKind=pbkdf2\nPbkdf2Iterations=1000\n";
    ::mkdir(m_root.sub("log").c_str(), 0700);
}

std::string DriverFixture::logText() const { return readFile(m_root.sub("log/driver.log")); }

bool becomeUser(uid_t uid, gid_t gid)
{
    // The order matters. Dropping supplementary groups and setting the group both need privilege,
    // so they must come before setresuid gives it up. Setting real, effective and saved ids leaves
    // no way back.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

int connectToSocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short, so the zero from the value-initialised address always ends
    // the path. A longer path is cut short.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool statusAt(const std::string& socket)
{
    int fd = connectToSocket(socket);
    if (fd < 0)
        return false;
    vmqe::Message answer;
    bool ok = vmqe::sendMessage(fd, vmqe::Message("STATUS")) && vmqe::receiveMessage(fd, answer) &&
              answer.command() == "OK";
    ::close(fd);
    return ok;
}

std::vector<int> runAs(uid_t uid, gid_t gid, const std::function<std::vector<int>()>& work)
{
    return runInChild([&] { return becomeUser(uid, gid); }, work);
}

std::vector<int> runInChild(const std::function<bool()>& prepare, const std::function<std::vector<int>()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (!prepare())
            ::_exit(10);
        std::vector<int> out = work();
        size_t bytes = out.size() * sizeof(int);
        ::_exit(::write(fds[1], out.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 11);
    }
    ::close(fds[1]);
    std::vector<int> out;
    int v;
    // The parent drains the pipe before waitpid, so a child writing more than the pipe holds is
    // not left blocked. The loop ends at end-of-file only because the parent closed its own write
    // end above. A trailing partial integer is dropped.
    while (::read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v))
        out.push_back(v);
    ::close(fds[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    // Any failure in the child, including exit codes 10 or 11 or death by a signal, gives an empty
    // vector. That is the same result as work returning nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return out;
}

DriverFixture::~DriverFixture()
{
    stop();
    detachMountsBelow(m_root.path());
}

bool DriverFixture::start()
{
    if (m_pid > 0)
        return true;
    std::string program = std::string(VMQ_BIN_DIR) + "/ZORA1964.sys";
    pid_t pid = ::fork();
    if (pid == 0) {
        std::string log = m_root.sub("log/driver.log");
        const char* argv[] = {program.c_str(), "--log", log.c_str(), nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    m_pid = pid;
    vmqe::DriverClient client;
    int version = 0;
    bool answered = false;
    vmqtest::waitUntil([&] {
        answered = client.status(version);
        // A daemon that exited before answering is reaped here. m_pid is reset, so the wait ends
        // early and start returns false.
        if (!answered && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1; // it ended without answering
        return answered || m_pid < 0;
    });
    return answered;
}

void DriverFixture::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // This polls for up to 30 seconds. If the daemon has not been reaped by then, kill() sends
    // SIGKILL and waits without limit.
    if (vmqtest::waitUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, std::chrono::seconds(30))) {
        m_pid = -1;
        return;
    }
    kill();
}

void DriverFixture::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string DriverFixture::letterLink(char letter) const
{
    return m_root.sub(std::string("dosdevices/") + static_cast<char>(std::tolower(letter)) + ":");
}

std::string DriverFixture::mountPoint(char letter, uid_t owner) const
{
    // For example, letter 'e' and owner 1000 give <root>/run/drives/1000/E, while letterLink('E')
    // gives <root>/dosdevices/e:.
    return m_root.sub("run/drives/" + std::to_string(owner) + "/" + static_cast<char>(std::toupper(letter)));
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int mountsBelow(const std::string& prefix)
{
    std::ifstream in("/proc/self/mountinfo");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth mountinfo field is the mount point. Prefix matching is textual, so the prefix
        // "/r/a" also counts mounts under "/r/ab".
        fields >> id >> parent >> device >> root >> point;
        count += point.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace vmqtest
