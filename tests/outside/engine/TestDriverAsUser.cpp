// The driver run by an ordinary user for himself: it goes on when the system refuses it a
// thread, it cannot be dumped or read by others of its user, and it serves drives through
// fuse2fs without any root help beyond /dev/fuse and fusermount3.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "DriverFixture.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/Wire.h"

using vmqtest::DriverFixture;

namespace {

// A per-user daemon of `uid` in the fixture's root, stopped (and killed if need be) with the
// object. `threads` > 0 limits the processes and threads of that user.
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
        std::string program = std::string(VMQ_BIN_DIR) + "/ZORA1964.sys";
        pid_t pid = ::fork();
        if (pid == 0) {
            if (threads > 0) {
                rlimit limit {rlim_t(threads), rlim_t(threads)};
                ::setrlimit(RLIMIT_NPROC, &limit);
            }
            if (!vmqtest::becomeUser(uid, gid))
                ::_exit(126);
            const char* argv[] = {program.c_str(), "--per-user", nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        m_pid = pid;
        for (int i = 0; i < 500 && !vmqtest::statusAt(m_socket); ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~UserDaemon()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

class DriverAsUserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0); }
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(daemon.alive()) << "a thread that could not start ended the daemon";
    for (int fd : idle)
        if (fd >= 0)
            ::close(fd);
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
        answered = vmqtest::statusAt(daemon.socket());
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(answered);
}

namespace {

// A throwaway account (fusermount3 needs a user name) and /dev/fuse open to all users, as on a
// stock install; both are undone with the object.
class ThrowawayAccount {
public:
    ThrowawayAccount()
    {
        m_name = "vmqt" + std::to_string(::getpid() % 100000);
        std::string cmd = "useradd -M -N -s /usr/sbin/nologin " + m_name + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return;
        m_made = true;
        if (passwd* pw = ::getpwnam(m_name.c_str())) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        struct stat st {};
        if (::stat("/dev/fuse", &st) == 0) {
            m_fuseMode = st.st_mode & 07777;
            ::chmod("/dev/fuse", 0666);
        }
    }
    ~ThrowawayAccount()
    {
        if (m_fuseMode >= 0)
            ::chmod("/dev/fuse", static_cast<mode_t>(m_fuseMode));
        if (m_made)
            [[maybe_unused]] int r = std::system(("userdel " + m_name + " >/dev/null 2>&1").c_str());
    }
    bool ready() const { return m_made && uid != 0; }
    uid_t uid = 0;
    gid_t gid = 0;

private:
    std::string m_name;
    bool m_made = false;
    int m_fuseMode = -1;
};

} // namespace

TEST_F(DriverAsUserTest, OrdinaryUserMakesOpensWritesAndClosesADriveThroughFuse2fs)
{
    ThrowawayAccount account;
    ASSERT_TRUE(account.ready());
    for (const char* folder : {"run", "run/drives", "dosdevices", "home"}) {
        ::mkdir(fx.sub(folder).c_str(), 0755);
        ASSERT_EQ(::chown(fx.sub(folder).c_str(), account.uid, account.gid), 0);
    }
    UserDaemon daemon(fx, account.uid, account.gid);
    ASSERT_TRUE(daemon.alive());

    std::string container = fx.sub("home/drive.vmq");
    auto codes = vmqtest::runAs(account.uid, account.gid, [&] {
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
        out.push_back(client.unmount('U', false));
        out.push_back(client.mount(req, "meins", ro, cache));
        out.push_back(vmqtest::readFile(fx.letterLink('U') + "/notiz.txt") == "vom Benutzer" ? 0 : -1);
        out.push_back(client.unmount('U', false));
        return out;
    });
    EXPECT_EQ(codes, (std::vector<int> {0, 0, 0, 0, 0, 0, 0, 0}));
}
