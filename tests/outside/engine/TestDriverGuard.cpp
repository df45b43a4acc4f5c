// The driver against a local attacker: other users' listeners, files the caller may not read,
// requests that block or take long, too many connections, reserved letters, what stays behind
// a killed daemon, and what the daemon writes to its log. The other users are made with
// setresuid in child processes (uids without accounts).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "DriverFixture.h"
#include "support/MachineNeeds.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/Wire.h"

using vmqtest::DriverFixture;
using vmqtest::runAs;

namespace {

constexpr uid_t kOther = 60001;
constexpr uid_t kVictim = 60002;

int makeDrive(const std::string& path, const std::string& key)
{
    vmqe::CreateParams p;
    p.path = path;
    p.sizeBytes = 64 << 20;
    p.key = key;
    p.quick = true;
    return vmqe::createVolume(p, [](int, int) { return true; });
}

int mountAs(const std::string& container, char letter, const std::string& key, bool readOnly = false)
{
    vmqe::MountRequest req;
    req.container = container;
    req.letter = letter;
    req.readOnly = readOnly;
    bool ro = false, cache = false;
    return vmqe::DriverClient().mount(req, key, ro, cache);
}

int listenAt(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    ::chmod(path.c_str(), 0666);
    return fd;
}

// True when the server closed `fd` within `ms`.
bool closedByServer(int fd, int ms)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Runs `request` on a thread of its own and tells whether it finished within `ms`; a request
// that hangs is left to end when the fixture stops the daemon.
bool answersWithin(int ms, std::function<void()> request)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, request] {
        request();
        *done = true;
    }).detach();
    for (int waited = 0; waited < ms && !*done; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return *done;
}

class DriverGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid, vmqtest::Need::Fuse);
        ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0);
    }
    DriverFixture fx;
};

// Nobody but root or the user himself receives a request: not through a socket another user
// made where the machine's driver would listen, nor through a per-user folder he made first.
TEST_F(DriverGuardTest, FakeListenersOfOtherUsersGetNothing)
{
    ASSERT_EQ(::mkdir(fx.sub("run").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(fx.sub("run").c_str(), 01777), 0);
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t attacker = ::fork();
    if (attacker == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        if (!vmqtest::becomeUser(kOther, kOther))
            ::_exit(2);
        ::umask(0);
        std::string victimFolder = fx.sub("run/user/" + std::to_string(kVictim) + "/engine");
        ::mkdir(fx.sub("run/engine").c_str(), 0777);
        ::mkdir(fx.sub("run/user").c_str(), 0777);
        ::mkdir(fx.sub("run/user/" + std::to_string(kVictim)).c_str(), 0777);
        ::mkdir(victimFolder.c_str(), 0777);
        std::vector<pollfd> fds = {{listenAt(fx.sub("run/engine/engine.sock")), POLLIN, 0},
                                   {listenAt(victimFolder + "/engine.sock"), POLLIN, 0},
                                   {done[0], POLLIN, 0}};
        if (fds[0].fd < 0 || fds[1].fd < 0)
            ::_exit(3);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(4);
        size_t received = 0;
        for (;;) {
            if (::poll(fds.data(), fds.size(), 10000) <= 0 || fds[2].revents)
                break;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)) || i == 2)
                    continue;
                if (i < 2) {
                    int conn = ::accept(fds[i].fd, nullptr, nullptr);
                    if (conn >= 0)
                        fds.push_back({conn, POLLIN, 0});
                } else {
                    char buf[4096];
                    ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0)
                        received += static_cast<size_t>(n);
                    else
                        fds[i].events = 0;
                }
            }
        }
        ::_exit(received == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the attacker could not listen";

    std::string container = fx.sub("drive.vmq");
    auto codes = runAs(kVictim, kVictim, [&] {
        int version = 0;
        bool answered = vmqe::DriverClient().status(version);
        int mounted = mountAs(container, 'M', "geheim");
        return std::vector<int> {answered ? 1 : 0, mounted,
                                 vmqe::DriverClient::lastRefusal().empty() ? 0 : 1};
    });
    ::close(done[1]);
    int status = -1;
    ASSERT_EQ(::waitpid(attacker, &status, 0), attacker);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0], 0) << "no driver is trusted";
    EXPECT_EQ(codes[1], 17);
    EXPECT_EQ(codes[2], 1) << "the client says why it passed over the listeners";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a listener of another user received bytes";
}

// The daemon opens a container with the caller's rights before it reads a byte: what the
// caller cannot open gives the same answer whatever the key, and whether or not it exists.
TEST_F(DriverGuardTest, FilesTheCallerCannotOpenTellNothing)
{
    ASSERT_TRUE(fx.start());
    std::string foreign = fx.sub("fremd.vmq"), rootGroup = fx.sub("gruppe.vmq");
    ASSERT_EQ(::mkdir(fx.sub("privat").c_str(), 0700), 0);
    std::string hidden = fx.sub("privat/drive.vmq");
    for (const auto& p : {foreign, rootGroup, hidden})
        ASSERT_EQ(makeDrive(p, "richtig"), 0);
    ASSERT_EQ(::chown(foreign.c_str(), kVictim, kVictim), 0);
    ASSERT_EQ(::chmod(rootGroup.c_str(), 0640), 0) << "readable by the group root, which the caller is not in";

    auto codes = runAs(kOther, kOther, [&] {
        return std::vector<int> {mountAs(foreign, 'F', "richtig"),    mountAs(foreign, 'F', "falsch"),
                                 mountAs(rootGroup, 'F', "richtig"),  mountAs(rootGroup, 'F', "falsch"),
                                 mountAs(hidden, 'F', "richtig"),     mountAs(fx.sub("privat/fehlt.vmq"), 'F', "x"),
                                 mountAs(fx.sub("fehlt.vmq"), 'F', "x")};
    });
    ASSERT_EQ(codes.size(), 7u);
    EXPECT_EQ(codes[0], 38);
    EXPECT_EQ(codes[1], codes[0]) << "right and wrong key alike";
    EXPECT_EQ(codes[2], 38);
    EXPECT_EQ(codes[3], codes[2]);
    EXPECT_EQ(codes[4], codes[5]) << "a file in a folder he cannot enter is as good as missing";
    EXPECT_EQ(codes[6], 6);
}

// A FIFO as container is refused at once, and a header whose five slots cost the most the
// engine accepts keeps nobody else waiting.
TEST_F(DriverGuardTest, BlockingOrSlowContainersHoldUpNobodyElse)
{
    ASSERT_TRUE(fx.start());
    std::string fifo = fx.sub("pipe.vmq");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
    std::atomic<int> fifoCode {-1};
    EXPECT_TRUE(answersWithin(5000, [&] {
        auto codes = runAs(kOther, kOther, [&] {
            ::alarm(20);
            return std::vector<int> {mountAs(fifo, 'P', "pw")};
        });
        fifoCode = codes.empty() ? -2 : codes[0];
    }));
    EXPECT_EQ(fifoCode, 52);

    // Five slots of 400,000 PBKDF2 rounds each, whose tags fail: a wrong key after five derivations.
    std::string slow = fx.sub("langsam.vmq");
    ASSERT_EQ(makeDrive(slow, "pw"), 0);
    std::vector<uint8_t> hdr(5632);
    {
        std::ifstream in(slow, std::ios::binary);
        in.read(reinterpret_cast<char*>(hdr.data()), 5632);
    }
    for (int slot = 0; slot < 5; ++slot) {
        uint32_t fields[5] = {1, 1, 400000, 0, 0};
        for (int f = 0; f < 5; ++f)
            for (int b = 0; b < 4; ++b)
                hdr[size_t(128 + 192 * slot + 4 * f + b)] = uint8_t(fields[f] >> (8 * b));
    }
    SHA256(hdr.data(), 5600, hdr.data() + 5600);
    {
        std::fstream out(slow, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(hdr.data()), 5632);
    }
    std::atomic<int> slowCode {-1};
    std::thread slowMount([&] { slowCode = mountAs(slow, 'L', "falsch"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto lists = runAs(kOther, kOther, [&] {
        std::vector<vmqe::MountedDrive> drives;
        int status = vmqe::DriverClient().listDrives(drives);
        int version = 0;
        bool answered = vmqe::DriverClient().status(version);
        return std::vector<int> {status, answered ? 1 : 0};
    });
    int codeWhenListed = slowCode;
    slowMount.join();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], 0);
    EXPECT_EQ(lists[1], 1);
    EXPECT_EQ(codeWhenListed, -1) << "LIST and STATUS waited for another user's key derivation";
    EXPECT_EQ(slowCode, 3);
}

// One user cannot take every connection: beyond his bound the daemon closes his connections
// at once while others are still served; a frame that never completes is dropped after the
// request time-out.
TEST_F(DriverGuardTest, ConnectionsAreBoundedAndHalfSentFramesTimeOut)
{
    ASSERT_TRUE(fx.start());
    std::string socket = fx.sub("run/engine/engine.sock");
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t hog = ::fork();
    if (hog == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        if (!vmqtest::becomeUser(kOther, kOther))
            ::_exit(100);
        std::vector<int> conns;
        for (int i = 0; i < 24; ++i)
            conns.push_back(vmqtest::connectToSocket(socket));
        int refused = 0;
        for (int fd : conns)
            if (fd < 0 || closedByServer(fd, 200))
                ++refused;
        char c = static_cast<char>(refused);
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(101);
        [[maybe_unused]] ssize_t n = ::read(done[0], &c, 1); // holds the others until told
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char refused = 0;
    ASSERT_EQ(::read(ready[0], &refused, 1), 1);
    EXPECT_EQ(refused, 24 - 16) << "beyond the per-user bound";
    int version = 0;
    EXPECT_TRUE(vmqe::DriverClient().status(version)) << "another user is still served";
    ::close(done[1]);
    ::waitpid(hog, nullptr, 0);
    EXPECT_NE(fx.logText().find("CONNECT uid=60001 result=55"), std::string::npos) << fx.logText();

    int half = vmqtest::connectToSocket(socket);
    ASSERT_GE(half, 0);
    uint8_t head[4] = {0x00, 0x00, 0x10, 0x00}; // announces 1 MiB
    ASSERT_EQ(::send(half, head, 4, 0), 4);
    ASSERT_EQ(::send(half, "STATUS", 6, 0), 6);
    EXPECT_TRUE(closedByServer(half, 9000)) << "the half-sent frame is still waited for";
    ::close(half);
    EXPECT_TRUE(vmqe::DriverClient().status(version));
}

// C: is the file system's root in the letter map: no drive takes it. A drive opened read-only
// is its owner's alone, like a writable one.
TEST_F(DriverGuardTest, ReservedLetterAndOwnerOnlyReadOnlyDrive)
{
    ASSERT_TRUE(fx.start());
    std::string container = fx.sub("drive.vmq");
    ASSERT_EQ(makeDrive(container, "pw"), 0);
    ASSERT_EQ(vmqe::DriverClient().format(container, 0, "pw", false, {}), 0);
    EXPECT_EQ(mountAs(container, 'C', "pw"), 5);
    EXPECT_EQ(mountAs(container, 'c', "pw"), 5);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx.letterLink('c'))));

    ASSERT_EQ(mountAs(container, 'R', "pw"), 0);
    ASSERT_TRUE(vmqtest::writeFile(fx.mountPoint('R') + "/da.txt", "bleibt"));
    ASSERT_EQ(vmqe::DriverClient().unmount('R', false), 0);
    ASSERT_EQ(mountAs(container, 'R', "pw", true), 0);
    EXPECT_EQ(vmqtest::readFile(fx.mountPoint('R') + "/da.txt"), "bleibt");
    auto seen = runAs(kOther, kOther, [&] {
        return std::vector<int> {::access(fx.mountPoint('R').c_str(), R_OK) == 0 ? 1 : 0,
                                 ::access((fx.mountPoint('R') + "/da.txt").c_str(), R_OK) == 0 ? 1 : 0};
    });
    EXPECT_EQ(seen, (std::vector<int> {0, 0})) << "another user lists or reads the read-only drive";
    EXPECT_EQ(vmqe::DriverClient().unmount('R', false), 0);
}

// A daemon killed with drives open leaves dead views behind; the next one clears them.
TEST_F(DriverGuardTest, NextDaemonClearsTheDeadViewsOfAKilledOne)
{
    ASSERT_TRUE(fx.start());
    std::string container = fx.sub("drive.vmq");
    ASSERT_EQ(makeDrive(container, "pw"), 0);
    ASSERT_EQ(vmqe::DriverClient().format(container, 0, "pw", false, {}), 0);
    ASSERT_EQ(mountAs(container, 'K', "pw"), 0);
    ::sync();
    fx.kill();
    ASSERT_TRUE(fx.start());
    std::string views = fx.sub("run/engine/views/");
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
        EXPECT_EQ(line.find(views), std::string::npos) << line;
    EXPECT_EQ(mountAs(container, 'K', "pw"), 0);
    EXPECT_EQ(vmqe::DriverClient().unmount('K', false), 0);
}

// Refused and failed requests are in the log with kind, user, path and code; keys never are.
TEST_F(DriverGuardTest, RefusedAndFailedRequestsAreLoggedWithoutKeys)
{
    ASSERT_TRUE(fx.start());
    std::string container = fx.sub("drive.vmq");
    ASSERT_EQ(makeDrive(container, "Richtig-42"), 0);
    EXPECT_EQ(mountAs(container, 'K', "Falsch-Geheim-17"), 3);
    EXPECT_EQ(vmqe::DriverClient().unmount('Q', false), 6);
    auto codes = runAs(kOther, kOther, [&] { return std::vector<int> {mountAs(fx.sub("fehlt.vmq"), 'X', "Auch-Geheim")}; });
    EXPECT_EQ(codes, (std::vector<int> {6}));
    std::string log = fx.logText();
    EXPECT_NE(log.find("MOUNT uid=0 path=" + container + " (K:) result=3"), std::string::npos) << log;
    EXPECT_NE(log.find("UNMOUNT uid=0 path=Q: result=6"), std::string::npos) << log;
    EXPECT_NE(log.find("MOUNT uid=60001 path=" + fx.sub("fehlt.vmq") + " (X:) result=6"), std::string::npos) << log;
    EXPECT_EQ(log.find("Geheim"), std::string::npos) << "a key in the log";
    EXPECT_EQ(log.find("Richtig"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(fx.sub("log/driver.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
