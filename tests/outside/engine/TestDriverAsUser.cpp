// The driver run by an ordinary user for himself: it goes on when the system refuses it a
// thread, it cannot be dumped or read by others of its user, and it serves drives through
// fuse2fs without any root help beyond /dev/fuse and fusermount3. The user runs a copy of the
// daemon inside the test's root (the build folder may be closed to him), and his account and
// /dev/fuse exist only in a mount namespace of the test's own, gone with its processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DriverFixture.h"
#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/Wire.h"

using vmqtest::DriverFixture;

namespace {

// The daemon program copied into the fixture's root, where every user may run it; empty when
// the copy failed.
std::string reachableProgram(const DriverFixture& fx)
{
    const std::string copy = fx.sub("bin/ZORA1964.sys");
    std::error_code ec;
    std::filesystem::create_directories(fx.sub("bin"), ec);
    std::filesystem::copy_file(std::string(VMQ_BIN_DIR) + "/ZORA1964.sys", copy,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || ::chmod(fx.sub("bin").c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0)
        return {};
    // The sanitizers' suppressions must be readable by the user too.
    if (const char* options = std::getenv("LSAN_OPTIONS")) {
        std::string text = options;
        const std::string key = "suppressions=";
        const size_t at = text.find(key);
        if (at != std::string::npos) {
            const size_t end = text.find(':', at);
            const std::string file = text.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
            std::filesystem::copy_file(file, fx.sub("bin/lsan.supp"), std::filesystem::copy_options::overwrite_existing, ec);
            ::chmod(fx.sub("bin/lsan.supp").c_str(), 0644);
            text.replace(at + key.size(), file.size(), fx.sub("bin/lsan.supp"));
            ::setenv("LSAN_OPTIONS", text.c_str(), 1);
        }
    }
    return copy;
}

// A per-user daemon of `uid` in the fixture's root, stopped (and killed if need be) with the
// object, and killed with the process that started it. `threads` > 0 limits the processes and
// threads of that user.
class UserDaemon {
public:
    UserDaemon(const DriverFixture& fx, uid_t uid, gid_t gid, int threads = 0)
        : m_socket(fx.sub("run/user/" + std::to_string(uid) + "/engine/engine.sock"))
    {
        std::string folder = fx.sub("run/user/" + std::to_string(uid));
        ::mkdir(fx.sub("run").c_str(), 0755);
        ::mkdir(fx.sub("run/user").c_str(), 0755);
        ::mkdir(folder.c_str(), 0700);
        if (::chown(folder.c_str(), uid, gid) != 0)
            return;
        const std::string program = reachableProgram(fx);
        if (program.empty())
            return;
        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            if (threads > 0) {
                rlimit limit {rlim_t(threads), rlim_t(threads)};
                ::setrlimit(RLIMIT_NPROC, &limit);
            }
            if (!vmqtest::becomeUser(uid, gid))
                ::_exit(126);
            // A changed uid clears the death signal: set after the change.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(125);
            const char* argv[] = {program.c_str(), "--per-user", nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        m_pid = pid;
        vmqtest::waitUntil([&] {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                m_pid = -1; // it ended without answering
            return m_pid < 0 || vmqtest::statusAt(m_socket);
        });
    }
    ~UserDaemon()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        if (vmqtest::waitUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, std::chrono::seconds(10)))
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool alive() const { return m_pid > 0 && ::kill(m_pid, 0) == 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return m_pid; }
    const std::string& socket() const { return m_socket; }

private:
    std::string m_socket;
    pid_t m_pid = -1;
};

// A drive made and formatted by user `uid` (key "meins") through the daemon that serves him.
bool makeUsersDrive(uid_t uid, const std::string& container)
{
    return vmqtest::runAs(uid, uid, [&] {
        vmqe::CreateParams p;
        p.path = container;
        p.sizeBytes = 64 << 20;
        p.key = "meins";
        p.quick = true;
        return std::vector<int> {vmqe::createVolume(p, [](int, int) { return true; }),
                                 vmqe::DriverClient().format(container, 0, "meins", false, {})};
    }) == std::vector<int> {0, 0};
}

class DriverAsUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
        ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0);
    }
    DriverFixture fx;
};

} // namespace

// Threads are refused by the user's process limit: the connections they were for are closed,
// and the daemon keeps serving. Its memory is closed to dumps and to others of its user.
TEST_F(DriverAsUserTest, RefusedThreadClosesOnlyItsConnectionAndTheDaemonIsNotDumpable)
{
    const uid_t uid = 60003;
    UserDaemon daemon(fx, uid, uid, 3);
    ASSERT_TRUE(daemon.alive());
    ASSERT_TRUE(vmqtest::statusAt(daemon.socket()));

    struct stat st {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(daemon.pid()) + "/status").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the daemon is dumpable";
    std::ifstream limits("/proc/" + std::to_string(daemon.pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) == 0) {
            EXPECT_NE(line.find(" 0  "), std::string::npos) << line;
        }
    }

    std::vector<int> idle;
    for (int i = 0; i < 6; ++i)
        idle.push_back(vmqtest::connectToSocket(daemon.socket()));
    // More connections than the limit allows threads: the daemon closes one whose thread it could
    // not start (or ends, which the check below tells).
    bool oneClosed = false;
    for (int round = 0; round < 200 && !oneClosed && daemon.alive(); ++round) {
        std::vector<pollfd> polls;
        for (int fd : idle)
            if (fd >= 0)
                polls.push_back({ fd, POLLIN, 0 });
        if (::poll(polls.data(), polls.size(), 50) <= 0)
            continue;
        for (const pollfd& p : polls) {
            char bytes[256];
            // Whatever the daemon says is read off; an end of the stream is the close.
            if ((p.revents & (POLLHUP | POLLERR)) || ((p.revents & POLLIN) && ::recv(p.fd, bytes, sizeof bytes, MSG_DONTWAIT) == 0))
                oneClosed = true;
        }
    }
    EXPECT_TRUE(oneClosed) << "no connection was refused its thread";
    EXPECT_TRUE(daemon.alive()) << "a thread that could not start ended the daemon";
    for (int fd : idle)
        if (fd >= 0)
            ::close(fd);
    EXPECT_TRUE(vmqtest::waitUntil([&] { return vmqtest::statusAt(daemon.socket()); }));
}

namespace {

constexpr uid_t kAccountUid = 60004;
const std::string kAccountName = "vmqtest";

// Appends `line` to a copy of `system` in the root and binds the copy over it (this namespace only).
bool bindExtended(const DriverFixture& fx, const std::string& system, const std::string& line)
{
    const std::string copy = fx.sub("etc" + system.substr(system.rfind('/')));
    ::mkdir(fx.sub("etc").c_str(), 0755);
    if (!vmqtest::writeFile(copy, vmqtest::readFile(system) + line) || ::chmod(copy.c_str(), 0644) != 0)
        return false;
    return ::mount(copy.c_str(), system.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Gives this (child) process a mount namespace of its own in which a user account exists
// (fusermount3 needs a user name) and /dev/fuse is open to all users, as on a stock install.
// Nothing of it is seen outside, and it ends with the last process in it.
bool privateAccountAndFuse(const DriverFixture& fx)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string id = std::to_string(kAccountUid);
    if (!bindExtended(fx, "/etc/passwd", kAccountName + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n")
        || !bindExtended(fx, "/etc/group", kAccountName + ":x:" + id + ":\n"))
        return false;
    struct stat st {};
    if (::stat("/dev/fuse", &st) != 0)
        return false;
    // On a file system of this namespace alone, which allows device nodes wherever /tmp lives.
    const std::string devices = fx.sub("devices");
    if (::mkdir(devices.c_str(), 0755) != 0 || ::mount("vmqtest", devices.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return false;
    const std::string node = devices + "/fuse";
    if (::mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) != 0 || ::chmod(node.c_str(), 0666) != 0)
        return false;
    return ::mount(node.c_str(), "/dev/fuse", nullptr, MS_BIND, nullptr) == 0;
}

// Runs `work` in a child with that namespace, which a killed test takes with it; empty when
// the child failed.
std::vector<int> inPrivateNamespace(const DriverFixture& fx, const std::function<std::vector<int>()>& work)
{
    const pid_t parent = ::getpid();
    return vmqtest::runInChild(
        [&] { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent && privateAccountAndFuse(fx); },
        work);
}

// A writable MOUNT sent to the machine's daemon at `socket` (his own would take the client's);
// its result code, -1 without an answer.
int machineMount(const std::string& socket, const std::string& container, char letter, const std::string& key)
{
    int fd = vmqtest::connectToSocket(socket);
    if (fd < 0)
        return -1;
    vmqe::Message request("MOUNT");
    request.add(0).add(container).add(std::string(1, letter)).add(0).add(0).add(0).add(key);
    vmqe::Message answer;
    const bool answered = vmqe::sendMessage(fd, request) && vmqe::receiveMessage(fd, answer);
    ::close(fd);
    return answered && answer.command() == "RESULT" ? static_cast<int>(answer.number(1)) : -1;
}

} // namespace

TEST_F(DriverAsUserTest, OrdinaryUserMakesOpensWritesAndClosesADriveThroughFuse2fs)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Fuse, vmqtest::Need::MountNamespace);
    if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0)
        GTEST_SKIP() << "skipped: needs fusermount3";
    const uid_t uid = kAccountUid;
    const gid_t gid = kAccountUid;
    for (const char* folder : {"run", "run/drives", "dosdevices", "home"}) {
        ::mkdir(fx.sub(folder).c_str(), 0755);
        ASSERT_EQ(::chown(fx.sub(folder).c_str(), uid, gid), 0);
    }
    // The machine's daemon beside his own: it refuses a second writer of the drive his own holds.
    ASSERT_TRUE(fx.start());
    const std::string machineSocket = fx.sub("run/engine/engine.sock");
    const std::string container = fx.sub("home/drive.vmq");
    const std::vector<int> codes = inPrivateNamespace(fx, [&] {
        UserDaemon daemon(fx, uid, gid);
        if (!daemon.alive())
            return std::vector<int> {-2};
        return vmqtest::runAs(uid, gid, [&] {
            vmqe::CreateParams p;
            p.path = container;
            p.sizeBytes = 64 << 20;
            p.key = "meins";
            p.quick = true;
            std::vector<int> out;
            out.push_back(vmqe::createVolume(p, [](int, int) { return true; }));
            vmqe::DriverClient client;
            out.push_back(client.format(container, 0, "meins", false, {}));
            vmqe::MountRequest req;
            req.container = container;
            req.letter = 'U';
            bool ro = false, cache = false;
            out.push_back(client.mount(req, "meins", ro, cache));
            out.push_back(vmqtest::writeFile(fx.letterLink('U') + "/notiz.txt", "vom Benutzer") ? 0 : -1);
            out.push_back(machineMount(machineSocket, container, 'V', "meins"));
            out.push_back(client.unmount('U', false));
            out.push_back(client.mount(req, "meins", ro, cache));
            out.push_back(vmqtest::readFile(fx.letterLink('U') + "/notiz.txt") == "vom Benutzer" ? 0 : -1);
            // A forced close while the user still holds a file: fuse2fs is ended, the file reads
            // nothing any more, and the drive opens again at once. The holder is an ordinary
            // program of the user's (dumpable, as one that never changed its user is).
            ::prctl(PR_SET_DUMPABLE, 1);
            const int held = ::open((fx.letterLink('U') + "/notiz.txt").c_str(), O_RDONLY | O_CLOEXEC);
            char c = 0;
            out.push_back(held >= 0 && ::pread(held, &c, 1, 0) == 1 ? 0 : -1);
            out.push_back(client.unmount('U', false));
            out.push_back(client.unmount('U', true));
            out.push_back(::pread(held, &c, 1, 0) < 0 ? 0 : -1);
            out.push_back(client.mount(req, "meins", ro, cache));
            out.push_back(vmqtest::readFile(fx.letterLink('U') + "/notiz.txt") == "vom Benutzer" ? 0 : -1);
            out.push_back(client.unmount('U', false));
            if (held >= 0)
                ::close(held);
            return out;
        });
    });
    ASSERT_FALSE(codes.empty()) << "the child in its own mount namespace failed";
    ASSERT_NE(codes, std::vector<int> {-2}) << "the daemon did not start as the user";
    EXPECT_EQ(codes, (std::vector<int> {0, 0, 0, 0, 35, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0}));
}

// The machine's daemon and a user's own one never write one container at once: whichever holds
// it open for writing, the other refuses a second writer (the writers' lock is one file for
// both), and a reader's shared lock keeps neither from its first writer.
TEST_F(DriverAsUserTest, TwoEnginesNeverWriteOneContainerAtOnce)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Fuse);
    constexpr uid_t uid = 60005;
    ASSERT_TRUE(fx.start());
    const std::string folder = fx.sub("eigen");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
    const std::string container = folder + "/drive.vmq";
    ASSERT_TRUE(makeUsersDrive(uid, container));
    auto mount = [&](char letter) {
        vmqe::MountRequest req;
        req.container = container;
        req.letter = letter;
        bool ro = false, cache = false;
        return vmqe::DriverClient().mount(req, "meins", ro, cache);
    };
    auto machine = vmqtest::runAs(uid, uid, [&] { return std::vector<int> {mount('M')}; });
    ASSERT_EQ(machine, (std::vector<int> {0})) << "opened through the machine's daemon";
    {
        UserDaemon own(fx, uid, uid);
        ASSERT_TRUE(own.alive());
        auto second = vmqtest::runAs(uid, uid, [&] { return std::vector<int> {mount('N')}; });
        EXPECT_EQ(second, (std::vector<int> {35})) << "his own daemon opened it for writing too";
    }
    EXPECT_EQ(vmqe::DriverClient().unmount('M', false), 0);
}

// The same across the two daemons when the names differ: a reader and then a writer of the
// container in the machine's daemon, and the user's own daemon refuses a writer by a link to it.
TEST_F(DriverAsUserTest, TwoEnginesNeverWriteOneContainerUnderTwoNames)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Fuse);
    constexpr uid_t uid = 60005;
    ASSERT_TRUE(fx.start());
    const std::string folder = fx.sub("eigen");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
    const std::string container = folder + "/real.vmq";
    const std::string link = folder + "/Urlaub.vmq";
    ASSERT_TRUE(makeUsersDrive(uid, container));
    ASSERT_EQ(vmqtest::runAs(uid, uid, [&] { return std::vector<int> {::symlink(container.c_str(), link.c_str())}; }),
              (std::vector<int> {0}));
    auto mount = [&](const std::string& path, char letter, bool readOnly) {
        vmqe::MountRequest req;
        req.container = path;
        req.letter = letter;
        req.readOnly = readOnly;
        bool ro = false, cache = false;
        return vmqe::DriverClient().mount(req, "meins", ro, cache);
    };
    auto machine = vmqtest::runAs(uid, uid, [&] { return std::vector<int> {mount(link, 'R', true), mount(container, 'M', false)}; });
    ASSERT_EQ(machine, (std::vector<int> {0, 0})) << "a reader and a writer through the machine's daemon";
    {
        UserDaemon own(fx, uid, uid);
        ASSERT_TRUE(own.alive());
        auto second = vmqtest::runAs(uid, uid, [&] { return std::vector<int> {mount(link, 'N', false)}; });
        EXPECT_EQ(second, (std::vector<int> {35})) << "his own daemon opened it for writing by the link";
    }
    EXPECT_EQ(vmqe::DriverClient().unmount('M', false), 0);
    EXPECT_EQ(vmqe::DriverClient().unmount('R', false), 0);
}
