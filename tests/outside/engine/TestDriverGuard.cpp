// The driver against a local attacker: other users' listeners, files the caller may not read,
// requests that block or take long, too many connections, reserved letters, what stays behind
// a killed daemon, and what the daemon writes to its log. The other users are made with
// setresuid in child processes (uids without accounts).

#include <cerrno>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "DriverFixture.h"
#include "EngineLibrary.h"
#include "contracts/EnginePrototypes.h"
#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/LoopDevice.h"
#include "outside/engine/daemon/DriverProtocol.h"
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

int mountAs(const std::string& container, char letter, const std::string& key, bool readOnly = false,
            bool cached = false)
{
    vmqe::MountRequest req;
    req.container = container;
    req.letter = letter;
    req.readOnly = readOnly;
    req.cache = cached;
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
    const ssize_t got = ::recv(fd, &c, 1, MSG_DONTWAIT);
    // A server that closes with bytes of ours still unread resets the socket instead.
    return got == 0 || (got < 0 && errno == ECONNRESET);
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
    return vmqtest::waitUntil([&] { return done->load(); }, std::chrono::milliseconds(ms));
}

// The per-mount options of the last mount at `path` in this process's mount table.
std::string mountOptionsAt(const std::string& path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line, found;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options;
        fields >> id >> parent >> device >> root >> point >> options;
        if (point == path)
            found = options;
    }
    return found;
}

bool nosuidNodev(const std::string& options)
{
    std::istringstream in(options);
    bool nosuid = false, nodev = false;
    for (std::string o; std::getline(in, o, ',');) {
        nosuid = nosuid || o == "nosuid";
        nodev = nodev || o == "nodev";
    }
    return nosuid && nodev;
}

std::string fileDigest(const std::string& path)
{
    const std::string content = vmqtest::readFile(path);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// A drive whose five slots cost 400,000 PBKDF2 rounds each and whose tags fail: any key is
// wrong after five derivations.
bool makeSlowDrive(const std::string& path)
{
    if (makeDrive(path, "pw") != 0)
        return false;
    std::vector<uint8_t> hdr(5632);
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(hdr.data()), 5632);
    }
    for (int slot = 0; slot < 5; ++slot) {
        uint32_t fields[5] = {1, 1, 400000, 0, 0};
        for (int f = 0; f < 5; ++f)
            for (int b = 0; b < 4; ++b)
                hdr[size_t(128 + 192 * slot + 4 * f + b)] = uint8_t(fields[f] >> (8 * b));
    }
    SHA256(hdr.data(), 5600, hdr.data() + 5600);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(hdr.data()), 5632);
    return out.good();
}

// The processor time process `pid` has used so far, in clock ticks.
long cpuTicksOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Waits until process `pid` has used `ticks` more processor time than `from`; false after 30 s.
bool busyFor(pid_t pid, long from, long ticks)
{
    return vmqtest::waitUntil([&] { return cpuTicksOf(pid) - from >= ticks; }, std::chrono::seconds(30));
}

class DriverGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid, vmqtest::Need::Fuse);
        ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0);
    }
    // Makes and formats `his`, the other user's drive in a home folder of his, and `mine` (root's).
    void makeHisAndMine(const std::string& his, const std::string& mine)
    {
        const std::string home = his.substr(0, his.rfind('/'));
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::chown(home.c_str(), kOther, kOther), 0);
        for (const std::string& c : {his, mine}) {
            ASSERT_EQ(makeDrive(c, "pw"), 0);
            ASSERT_EQ(vmqe::DriverClient().format(c, 0, "pw", false, {}), 0);
        }
        ASSERT_EQ(::chown(his.c_str(), kOther, kOther), 0);
    }
    // The victim's drive (key "pw") in a home of his, made, given to him and formatted by him;
    // empty when a step failed.
    std::string victimsDrive()
    {
        const std::string home = fx.sub("home");
        const std::string container = home + "/opfer.vmq";
        if (::mkdir(home.c_str(), 0755) != 0 || ::chown(home.c_str(), kVictim, kVictim) != 0 ||
            makeDrive(container, "pw") != 0 || ::chown(container.c_str(), kVictim, kVictim) != 0)
            return {};
        const auto formatted =
            runAs(kVictim, kVictim, [&] { return std::vector<int> {vmqe::DriverClient().format(container, 0, "pw", false, {})}; });
        return formatted == std::vector<int> {0} ? container : std::string();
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

// A block device the caller may not open is not opened by the daemon either, not even to ask
// its size, before his rights are checked (an open by root is what the watch would see).
TEST_F(DriverGuardTest, ABlockDeviceTheCallerCannotOpenIsNotOpenedForHim)
{
    ASSERT_TRUE(fx.start());
    const std::string node = fx.sub("platte");
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    const int probe = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        GTEST_SKIP() << "skipped: device nodes do not open in " << fx.root();
    ::close(probe);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
    auto codes = runAs(kOther, kOther, [&] {
        return std::vector<int> {mountAs(node, 'B', "pw"), mountAs(node, 'B', "pw", true)};
    });
    EXPECT_EQ(codes, (std::vector<int> {38, 38}));
    alignas(inotify_event) char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the daemon opened the device for him";
    ::close(watch);
}

// Another user's drive on a block device of his: the daemon claims the device with his rights
// for as long as the drive is open, and refuses it for writing while another program holds it
// (reading it stays possible).
TEST_F(DriverGuardTest, AUsersDeviceIsClaimedForHimAndRefusedWhileInUse)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::LoopDevices);
    ASSERT_TRUE(fx.start());
    const std::string backing = fx.sub("platte.img");
    std::ofstream(backing).close();
    ASSERT_EQ(::truncate(backing.c_str(), 80 << 20), 0);
    vmqe::LoopDevice loop; // detaches itself with the test
    std::string error;
    ASSERT_TRUE(loop.attach(backing, false, 512, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(loop.device().c_str(), &st), 0);
    const std::string node = fx.sub("platte");
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    ASSERT_EQ(::chown(node.c_str(), kOther, kOther), 0);
    ASSERT_EQ(makeDrive(node, "pw"), 0);
    ASSERT_EQ(vmqe::DriverClient().format(node, 0, "pw", false, {}), 0);

    const auto openWriteAndClose = [&] {
        return runAs(kOther, kOther, [&] {
            const int writable = mountAs(node, 'B', "pw");
            const int wrote = writable == 0 && vmqtest::writeFile(fx.mountPoint('B', kOther) + "/da.txt", "x") ? 1 : 0;
            const int closed = writable == 0 ? vmqe::DriverClient().unmount('B', false) : -1;
            const int readable = mountAs(node, 'B', "pw", true);
            return std::vector<int> {writable, wrote, closed, readable, vmqe::DriverClient().unmount('B', false)};
        });
    };
    EXPECT_EQ(openWriteAndClose(), (std::vector<int> {0, 1, 0, 0, 0}));
    const int holder = ::open(loop.device().c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    EXPECT_EQ(openWriteAndClose(), (std::vector<int> {35, 0, -1, 0, 0}));
    ::close(holder);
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

    std::string slow = fx.sub("langsam.vmq");
    ASSERT_TRUE(makeSlowDrive(slow));
    // The daemon reading the container's header is the sign that its derivations have begun.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, slow.c_str(), IN_ACCESS), 0);
    std::atomic<int> slowCode {-1};
    std::thread slowMount([&] { slowCode = mountAs(slow, 'L', "falsch"); });
    pollfd accessed {watch, POLLIN, 0};
    const bool headerRead = ::poll(&accessed, 1, 30000) == 1;
    ::close(watch);
    EXPECT_TRUE(headerRead) << "the daemon never read the container";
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

// The request time-out is a deadline for the whole request: a client that sends one byte
// now and then, each well within the time-out, is dropped all the same.
TEST_F(DriverGuardTest, ARequestTrickledInIsDroppedAtItsDeadline)
{
    std::ofstream(fx.sub("engine/engine.ini"), std::ios::app) << "[Driver]\nRequestTimeoutMs=400\n";
    ASSERT_TRUE(fx.start());
    int slow = vmqtest::connectToSocket(fx.sub("run/engine/engine.sock"));
    ASSERT_GE(slow, 0);
    std::atomic<bool> closed {false};
    std::thread trickle([&] {
        const uint8_t head[4] = {0x00, 0x00, 0x10, 0x00}; // announces 1 MiB, then a byte at a time
        for (int i = 0; !closed; ++i) {
            if (::send(slow, i < 4 ? &head[i] : head, 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    closed = closedByServer(slow, 8000);
    const bool dropped = closed;
    closed = true;
    trickle.join();
    ::close(slow);
    EXPECT_TRUE(dropped) << "the trickling client still holds its connection";
    int version = 0;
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
        return std::vector<int> {::access(fx.mountPoint('R', 0).c_str(), R_OK) == 0 ? 1 : 0,
                                 ::access((fx.mountPoint('R', 0) + "/da.txt").c_str(), R_OK) == 0 ? 1 : 0};
    });
    EXPECT_EQ(seen, (std::vector<int> {0, 0})) << "another user lists or reads the read-only drive";
    EXPECT_EQ(vmqe::DriverClient().unmount('R', false), 0);
}

// A drive file that may be read but not written (a read-only folder or medium, a read-only file
// of its owner) is refused for writing with the file's own code, not the key's, and still opens
// for reading, whoever asks.
TEST_F(DriverGuardTest, DriveFileThatCannotBeWrittenSaysSoAndOpensForReading)
{
    ASSERT_TRUE(fx.start());
    std::string made = fx.sub("drive.vmq");
    ASSERT_EQ(makeDrive(made, "pw"), 0);
    ASSERT_EQ(vmqe::DriverClient().format(made, 0, "pw", false, {}), 0);
    ASSERT_EQ(mountAs(made, 'W', "pw"), 0);
    ASSERT_TRUE(vmqtest::writeFile(fx.mountPoint('W') + "/da.txt", "lesbar"));
    ASSERT_EQ(vmqe::DriverClient().unmount('W', false), 0);

    const std::string folder = fx.sub("nurlesen");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::filesystem::copy_file(made, folder + "/drive.vmq");
    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    const std::string ownFile = fx.sub("eigene.vmq");
    std::filesystem::copy_file(made, ownFile);
    ASSERT_EQ(::chown(ownFile.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(ownFile.c_str(), 0444), 0);

    struct Case {
        const char* name;
        std::string container;
        uid_t user;
    };
    for (const Case& c : {Case {"read-only folder", folder + "/drive.vmq", 0},
                          Case {"read-only file of its owner", ownFile, kOther}}) {
        SCOPED_TRACE(c.name);
        auto codes = runAs(c.user, c.user, [&] {
            int writable = mountAs(c.container, 'W', "pw");
            int readable = mountAs(c.container, 'W', "pw", true);
            int read = vmqtest::readFile(fx.mountPoint('W') + "/da.txt") == "lesbar" ? 1 : 0;
            return std::vector<int> {writable, readable, read, vmqe::DriverClient().unmount('W', false)};
        });
        EXPECT_EQ(codes, (std::vector<int> {41, 0, 1, 0}));
    }
    EXPECT_EQ(::umount2(folder.c_str(), MNT_DETACH), 0);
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
    // The letter is free again: its link and the entry it led to are gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx.letterLink('K'))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx.sub("run/letters/K"))));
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

namespace {

// A user's own drives, of either file system, writable or not, and the views under them are
// mounted without devices and set-user-id files: a device entry he wrote into his NTFS drive
// (an Interix-style system file, which ntfs-3g shows as a device node) opens for nobody.
TEST_F(DriverGuardTest, DrivesOfAUserCarryNoDevicesOrSetUserIds)
{
    ASSERT_TRUE(fx.start());
    const std::string home = fx.sub("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::chown(home.c_str(), kOther, kOther), 0);
    struct Case {
        const char* name;
        bool ntfs;
        bool readOnly;
        char letter;
    };
    const Case cases[] = {{"ntfs", true, false, 'N'}, {"ntfs-ro", true, true, 'O'}, {"ext4", false, false, 'E'},
                          {"ext4-ro", false, true, 'F'}};
    auto container = [&](char letter) {
        for (const Case& c : cases)
            if (c.letter == letter)
                return home + "/" + c.name + ".vmq";
        return std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = container(c.letter);
        ASSERT_EQ(makeDrive(path, "pw"), 0);
        ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
        auto codes = runAs(kOther, kOther, [&] {
            return std::vector<int> {vmqe::DriverClient().format(path, 0, "pw", c.ntfs, {}),
                                     mountAs(path, c.letter, "pw", c.readOnly)};
        });
        ASSERT_EQ(codes, (std::vector<int> {0, 0}));
        const std::string options = mountOptionsAt(fx.mountPoint(c.letter, kOther));
        EXPECT_TRUE(nosuidNodev(options)) << fx.mountPoint(c.letter, kOther) << ": " << options;
    }
    std::ifstream mounts("/proc/self/mountinfo");
    int views = 0;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options;
        fields >> id >> parent >> device >> root >> point >> options;
        if (point.rfind(fx.sub("run/engine/views/"), 0) == 0) {
            ++views;
            EXPECT_TRUE(nosuidNodev(options)) << point << ": " << options;
        }
    }
    EXPECT_EQ(views, 4);

    // The owner writes /dev/null's numbers as a character device entry of his NTFS drive.
    const std::string node = fx.mountPoint('N', kOther) + "/geraet";
    auto made = runAs(kOther, kOther, [&] {
        const char entry[24] = {'I', 'n', 't', 'x', 'C', 'H', 'R', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
        const uint32_t systemAttribute = htonl(0x4);
        bool written = vmqtest::writeFile(node, std::string(entry, sizeof entry));
        // The file turns into a device entry; the kernel sees it as one once the drive is reopened.
        ::setxattr(node.c_str(), "system.ntfs_attrib_be", &systemAttribute, 4, 0);
        bool reopened = vmqe::DriverClient().unmount('N', false) == 0 && mountAs(container('N'), 'N', "pw") == 0;
        struct stat st {};
        return std::vector<int> {written && reopened ? 1 : 0,
                                 ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode) ? 1 : 0};
    });
    ASSERT_EQ(made, (std::vector<int> {1, 1})) << "the drive shows no device entry";
    auto opened = runAs(kOther, kOther, [&] {
        int fd = ::open(node.c_str(), O_RDWR);
        int err = errno;
        if (fd >= 0)
            ::close(fd);
        return std::vector<int> {fd >= 0 ? 0 : err};
    });
    EXPECT_EQ(opened, (std::vector<int> {EACCES})) << "the owner opened a device through his drive";
    int fd = ::open(node.c_str(), O_RDWR);
    EXPECT_LT(fd, 0) << "root opened a device through a user's drive";
    if (fd >= 0)
        ::close(fd);
    for (const Case& c : cases)
        EXPECT_EQ(vmqe::DriverClient().unmount(c.letter, false), 0) << c.name;
}

// A FORMAT client of one user that reads a progress report and then stays silent holds nothing
// another user's creation needs: the other's drive is formatted meanwhile. Once the answer is
// overdue the silent job is cancelled and its container is as it was.
TEST_F(DriverGuardTest, SilentFormatClientHoldsUpNobodyElse)
{
    ASSERT_TRUE(fx.start());
    const std::string socket = fx.sub("run/engine/engine.sock");
    const std::string silentDrive = fx.sub("still.vmq"), otherDrive = fx.sub("andere.vmq");
    ASSERT_EQ(makeDrive(silentDrive, "pw"), 0);
    ASSERT_EQ(::chown(silentDrive.c_str(), kOther, kOther), 0);
    ASSERT_EQ(makeDrive(otherDrive, "pw"), 0);
    ASSERT_EQ(::chown(otherDrive.c_str(), kVictim, kVictim), 0);
    const std::string before = fileDigest(silentDrive);

    // The silent client, a child of user kOther: FORMAT, one PROGRESS read, then nothing. It
    // writes one byte when it has read the report and then its report: whether it still had no
    // result when told to look (1), or, with `waitForResult`, the result it got. Pipes of its own
    // tell the parent when it ends early; the child ends with the test whatever happens.
    struct SilentClient {
        pid_t pid = -1;
        int fromChild = -1, toChild = -1;
        ~SilentClient()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            for (int fd : {fromChild, toChild})
                if (fd >= 0)
                    ::close(fd);
        }
        char next()
        {
            char c = -1;
            return ::read(fromChild, &c, 1) == 1 ? c : char(-1);
        }
    };
    auto startSilentFormat = [&](SilentClient& client, bool waitForResult) {
        int up[2], down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0)
            return;
        client.pid = ::fork();
        if (client.pid == 0) {
            if (!vmqtest::becomeUser(kOther, kOther))
                ::_exit(2);
            ::alarm(120);
            int fd = vmqtest::connectToSocket(socket);
            vmqe::Message request(vmqe::protocol::kFormat);
            request.add(silentDrive).add(int64_t(0)).add("pw").add(vmqe::protocol::kExt4);
            vmqe::Message progress;
            if (fd < 0 || !vmqe::sendMessage(fd, request) || !vmqe::receiveMessage(fd, progress) ||
                progress.command() != vmqe::protocol::kProgress)
                ::_exit(3);
            char c = 1;
            if (::write(up[1], &c, 1) != 1)
                ::_exit(4);
            int report = -1;
            if (waitForResult) {
                vmqe::Message result;
                if (vmqe::receiveMessage(fd, result) && result.command() == vmqe::protocol::kResult)
                    report = static_cast<int>(result.number(1));
            } else {
                [[maybe_unused]] ssize_t n = ::read(down[0], &c, 1);
                char b;
                report = ::recv(fd, &b, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN ? 1 : 0;
            }
            c = static_cast<char>(report);
            ::_exit(::write(up[1], &c, 1) == 1 ? 0 : 5);
        }
        ::close(up[1]);
        ::close(down[0]);
        client.fromChild = up[0];
        client.toChild = down[1];
    };

    {
        SilentClient silent;
        startSilentFormat(silent, false);
        ASSERT_EQ(silent.next(), 1) << "the silent client got no progress report";
        auto other = runAs(kVictim, kVictim, [&] {
            ::alarm(60);
            return std::vector<int> {vmqe::DriverClient().format(otherDrive, 0, "pw", false, {})};
        });
        char c = 1;
        ASSERT_EQ(::write(silent.toChild, &c, 1), 1);
        EXPECT_EQ(other, (std::vector<int> {0})) << "another user's creation waited for the silent client";
        EXPECT_EQ(silent.next(), 1) << "the other creation ended only after the silent job";
    }

    // The silent client is gone; its job ends when the daemon sees the closed connection, and
    // only then is the container free for the next request.
    const std::string cancelled = "FORMAT uid=60001 path=" + silentDrive + " result=100";
    auto count = [&](const std::string& line) {
        const std::string log = fx.logText();
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    vmqtest::waitUntil([&] { return count(cancelled) > 0; }, std::chrono::seconds(10));
    ASSERT_EQ(count(cancelled), 1u) << "the silent client's job did not end with its connection\n" << fx.logText();

    // An overdue answer cancels the job; the container is left as it was and free again.
    ASSERT_TRUE(std::ofstream(fx.sub("engine/engine.ini"), std::ios::app) << "[Driver]\nProgressAnswerSeconds=1\n");
    {
        SilentClient overdue;
        startSilentFormat(overdue, true);
        ASSERT_EQ(overdue.next(), 1) << "the client got no progress report";
        EXPECT_EQ(overdue.next(), 100) << "the overdue job was not cancelled";
    }
    EXPECT_EQ(fileDigest(silentDrive), before);
    EXPECT_EQ(count(cancelled), 2u) << fx.logText();
    auto again = runAs(kOther, kOther, [&] {
        ::alarm(60);
        return std::vector<int> {vmqe::DriverClient().format(silentDrive, 0, "pw", false, {})};
    });
    EXPECT_EQ(again, (std::vector<int> {0}));
}

// A child of `uid` that holds an flock of `how` on `path` until the object goes; `held()` tells
// whether it got it.
class HeldFlock {
public:
    HeldFlock(uid_t uid, const std::string& path, int how)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_done) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_done[1]);
            char c = 0;
            if (vmqtest::becomeUser(uid, uid)) {
                int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                c = fd >= 0 && ::flock(fd, how | LOCK_NB) == 0 ? 1 : 0;
            }
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            [[maybe_unused]] ssize_t n = ::read(m_done[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_done[0]);
        char c = 0;
        m_held = ::read(ready[0], &c, 1) == 1 && c == 1;
        ::close(ready[0]);
    }
    ~HeldFlock()
    {
        if (m_pid <= 0)
            return;
        ::close(m_done[1]);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool held() const { return m_held; }

private:
    pid_t m_pid = -1;
    int m_done[2] = {-1, -1};
    bool m_held = false;
};

// A folder of the victim's that others may read.
bool makeVictimsFolder(const std::string& folder)
{
    return ::mkdir(folder.c_str(), 0755) == 0 && ::chown(folder.c_str(), kVictim, kVictim) == 0;
}

// A drive of the victim's (mode 0644), formatted by him through the daemon.
bool makeOwnDrive(const std::string& container)
{
    if (makeDrive(container, "pw") != 0 || ::chown(container.c_str(), kVictim, kVictim) != 0 ||
        ::chmod(container.c_str(), 0644) != 0)
        return false;
    return runAs(kVictim, kVictim, [&] { return std::vector<int> {vmqe::DriverClient().format(container, 0, "pw", false, {})}; }) ==
           std::vector<int> {0};
}

// A user who may only read another's container takes the container's own shared lock: its owner
// still opens it for writing, and still only once. The old writers' lock file of the owner's
// beside it is still made and taken, for engines that know only that one.
TEST_F(DriverGuardTest, AReaderOfTheContainerCannotKeepItsOwnerFromWriting)
{
    ASSERT_TRUE(fx.start());
    const std::string own = fx.sub("opfer");
    ASSERT_TRUE(makeVictimsFolder(own));
    const std::string container = own + "/drive.vmq";
    ASSERT_TRUE(makeOwnDrive(container));
    {
        HeldFlock reader(kOther, container, LOCK_SH);
        ASSERT_TRUE(reader.held());
        auto codes = runAs(kVictim, kVictim, [&] {
            return std::vector<int> {mountAs(container, 'V', "pw"), mountAs(container, 'W', "pw"),
                                     vmqe::DriverClient().unmount('V', false), mountAs(container, 'V', "pw"),
                                     vmqe::DriverClient().unmount('V', false)};
        });
        EXPECT_EQ(codes, (std::vector<int> {0, 35, 0, 0, 0})) << "open, a second writer, close, open again, close";
    }
    struct stat st {};
    ASSERT_EQ(::lstat((own + "/.drive.vmq.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, kVictim);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The engine library as the programs load it: the header exports run in the caller's process.
struct HeaderExports {
    enginetest::EngineLibrary lib;
    vmq::contracts::engine::ChangeVMQVolumePasswordWithOffsetFn* change =
        lib.fn<vmq::contracts::engine::ChangeVMQVolumePasswordWithOffsetFn*>("ChangeVMQVolumePasswordWithOffset");
    vmq::contracts::engine::VMQSetNamedPropertyWithOffsetFn* setProperty =
        lib.fn<vmq::contracts::engine::VMQSetNamedPropertyWithOffsetFn*>("VMQSetNamedPropertyWithOffset");
    vmq::contracts::engine::VMQTryFindVolumeOffsetFn* find =
        lib.fn<vmq::contracts::engine::VMQTryFindVolumeOffsetFn*>("VMQTryFindVolumeOffset");
};

// What the owner does with his drive while another user, who may only read it, holds the
// container's flock (exclusive or shared): open it for writing and for reading, find it, change
// its password and set a named property. None of it is refused.
TEST_F(DriverGuardTest, AnotherUsersLockOnTheContainerKeepsNothingFromItsOwner)
{
    HeaderExports engine;
    ASSERT_TRUE(engine.lib.loaded());
    ASSERT_TRUE(fx.start());
    const std::string own = fx.sub("opfer");
    ASSERT_TRUE(makeVictimsFolder(own));
    const std::string container = own + "/drive.vmq";
    ASSERT_TRUE(makeOwnDrive(container));
    for (const int how : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        HeldFlock stranger(kOther, container, how);
        ASSERT_TRUE(stranger.held());
        const auto codes = runAs(kVictim, kVictim, [&] {
            int64_t offset = -1;
            int32_t version = 0, length = 1;
            const char* c = container.c_str();
            return std::vector<int> {mountAs(container, 'V', "pw"),
                                     mountAs(container, 'W', "pw"),
                                     vmqe::DriverClient().unmount('V', false),
                                     mountAs(container, 'V', "pw", true),
                                     vmqe::DriverClient().unmount('V', false),
                                     engine.find(c, &offset, &version),
                                     engine.change(c, "pw", "pw", "neu", 1, 0),
                                     engine.change(c, "neu", "neu", "pw", 1, 0),
                                     engine.setProperty(c, "QC", "1", &length, 0)};
        });
        EXPECT_EQ(codes, (std::vector<int> {0, 35, 0, 0, 0, 0, 0, 0, 0}))
            << "write, a second writer, close, read, close, find, password there and back, property";
    }
    // His drive opened for reading by the other user through the daemon keeps nothing from him
    // either; his own open drive keeps header changes out, as ever.
    ASSERT_EQ(runAs(kOther, kOther, [&] { return std::vector<int> {mountAs(container, 'S', "pw", true)}; }),
              (std::vector<int> {0}));
    const auto codes = runAs(kVictim, kVictim, [&] {
        int32_t length = 1;
        const char* c = container.c_str();
        return std::vector<int> {engine.change(c, "pw", "pw", "neu", 1, 0), engine.change(c, "neu", "neu", "pw", 1, 0),
                                 mountAs(container, 'V', "pw", true), engine.setProperty(c, "QC", "1", &length, 0),
                                 vmqe::DriverClient().unmount('V', false), engine.setProperty(c, "QC", "1", &length, 0)};
    });
    EXPECT_EQ(codes, (std::vector<int> {0, 0, 0, 55, 0, 0}));
    EXPECT_EQ(runAs(kOther, kOther, [&] { return std::vector<int> {vmqe::DriverClient().unmount('S', false)}; }),
              (std::vector<int> {0}));
}

// In a folder everybody may write, another user plants the old lock file beside the owner's
// container before its first open, holds it, and holds the container's flock. The owner opens it
// all the same, and a second writer under another name of it is still refused.
TEST_F(DriverGuardTest, ALockFilePlantedBesideTheContainerHoldsNothing)
{
    ASSERT_TRUE(fx.start());
    const std::string shared = fx.sub("gemeinsam");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string container = shared + "/fotos.vmq";
    const std::string planted = shared + "/.fotos.vmq.lock";
    const std::string link = shared + "/urlaub.vmq";
    // He also takes the owner's place among the engines' locks first, a folder that leads to his own.
    const std::string ownerLocks = fx.sub("run/locks/" + std::to_string(kVictim));
    auto made = runAs(kOther, kOther, [&] {
        int fd = ::open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return std::vector<int> {fd >= 0 ? 0 : errno, ::symlink(shared.c_str(), ownerLocks.c_str())};
    });
    ASSERT_EQ(made, (std::vector<int> {0, 0}));
    ASSERT_TRUE(makeOwnDrive(container));
    ASSERT_EQ(runAs(kVictim, kVictim, [&] { return std::vector<int> {::symlink(container.c_str(), link.c_str())}; }),
              (std::vector<int> {0}));
    const std::string plantedBefore = vmqtest::readFile(planted);
    HeldFlock onPlanted(kOther, planted, LOCK_EX);
    ASSERT_TRUE(onPlanted.held());
    for (const int how : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        HeldFlock reader(kOther, container, how);
        ASSERT_TRUE(reader.held());
        auto codes = runAs(kVictim, kVictim, [&] {
            return std::vector<int> {mountAs(container, 'P', "pw"), mountAs(link, 'Q', "pw"),
                                     mountAs(container, 'R', "pw"), vmqe::DriverClient().unmount('P', false)};
        });
        EXPECT_EQ(codes, (std::vector<int> {0, 35, 35, 0})) << "open, a second writer by the link and by the name, close";
    }
    struct stat st {};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther) << "the planted file was taken over";
    EXPECT_EQ(vmqtest::readFile(planted), plantedBefore) << "the planted file was written";
    ASSERT_EQ(::lstat(ownerLocks.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the planted link was followed or kept";
    EXPECT_EQ(st.st_uid, kVictim);
}

// One container under several names (a symbolic link, a hard link, another spelling of its path)
// is still one container: while one writer has it, a second writer under any name is refused,
// also when a reader had it open first; as before, a reader who came first stays, and one who
// comes while it is written is refused.
TEST_F(DriverGuardTest, OneContainerHasOneWriterWhateverItsName)
{
    ASSERT_TRUE(fx.start());
    const std::string own = fx.sub("eigen");
    ASSERT_TRUE(makeVictimsFolder(own));
    const std::string container = own + "/real.vmq";
    ASSERT_TRUE(makeOwnDrive(container));
    const std::string link = own + "/Urlaub.vmq";
    const std::string hard = own + "/zweit.vmq";
    const std::string spelling = fx.sub("eigen/./real.vmq");
    ASSERT_EQ(runAs(kVictim, kVictim, [&] {
        return std::vector<int> {::symlink(container.c_str(), link.c_str()), ::link(container.c_str(), hard.c_str())};
    }), (std::vector<int> {0, 0}));
    for (const bool readerFirst : {false, true}) {
        SCOPED_TRACE(readerFirst ? "a reader first" : "no reader");
        const auto codes = runAs(kVictim, kVictim, [&] {
            std::vector<int> c;
            if (readerFirst)
                c.push_back(mountAs(link, 'R', "pw", true));
            c.push_back(mountAs(container, 'V', "pw"));
            c.push_back(mountAs(link, 'W', "pw"));
            c.push_back(mountAs(hard, 'X', "pw"));
            c.push_back(mountAs(spelling, 'Y', "pw"));
            c.push_back(mountAs(hard, 'Z', "pw", true));
            c.push_back(vmqe::DriverClient().unmount('V', false));
            c.push_back(mountAs(link, 'W', "pw"));
            c.push_back(vmqe::DriverClient().unmount('W', false));
            if (readerFirst)
                c.push_back(vmqe::DriverClient().unmount('R', false));
            return c;
        });
        std::vector<int> expected {0, 35, 35, 35, 35, 0, 0, 0};
        if (readerFirst) {
            expected.insert(expected.begin(), 0);
            expected.push_back(0);
        }
        EXPECT_EQ(codes, expected) << "writer, three more writers by other names, a reader, close, a writer by the link";
    }
}

// A wrong key costs a bounded amount of work: the remembered passwords are tried, newest first,
// only until the request's time for them is spent (the log says so), and while another user's
// key is derived the letter he asked for is not his yet.
TEST_F(DriverGuardTest, AWrongKeyCostsBoundedWorkAndHoldsNoLetter)
{
    ASSERT_TRUE(fx.start());
    const std::string first = fx.sub("erstes.vmq");
    const std::string second = fx.sub("zweites.vmq");
    const std::string slow = fx.sub("langsam.vmq");
    ASSERT_EQ(makeDrive(first, "gemerkt"), 0);
    ASSERT_EQ(makeDrive(second, "gemerkt"), 0);
    ASSERT_TRUE(makeSlowDrive(slow));
    for (const std::string& c : {first, second})
        ASSERT_EQ(vmqe::DriverClient().format(c, 0, "gemerkt", false, {}), 0);
    ASSERT_EQ(::chmod(slow.c_str(), 0644), 0);
    ASSERT_EQ(mountAs(first, 'E', "gemerkt", false, true), 0);
    EXPECT_EQ(mountAs(second, 'Z', "falsch", false, true), 0) << "a remembered password opens the next drive";
    ASSERT_EQ(vmqe::DriverClient().unmount('Z', false), 0);

    std::atomic<int> slowCode {-1};
    const long before = cpuTicksOf(fx.pid());
    std::thread slowMount([&] {
        auto codes = runAs(kOther, kOther, [&] { return std::vector<int> {mountAs(slow, 'L', "falsch")}; });
        slowCode = codes.empty() ? -2 : codes[0];
    });
    const bool deriving = busyFor(fx.pid(), before, 30);
    EXPECT_TRUE(deriving) << "the daemon never started deriving";
    EXPECT_EQ(mountAs(second, 'L', "gemerkt"), 0) << "the letter is held while another user's key is derived";
    slowMount.join();
    EXPECT_EQ(slowCode, 3);
    EXPECT_EQ(vmqe::DriverClient().unmount('L', false), 0);

    std::ofstream(fx.sub("engine/engine.ini"), std::ios::app) << "[Driver]\nRetryBudgetMs=1\n";
    EXPECT_EQ(mountAs(slow, 'M', "falsch", false, true), 3);
    const std::string log = fx.logText();
    EXPECT_NE(log.find("MOUNT uid=0 path=" + slow + ": 1 remembered password(s) not tried, the request's time is spent"),
              std::string::npos)
        << log;
    EXPECT_EQ(vmqe::DriverClient().unmount('E', false), 0);
}

// One user opens at most as many drives as the window has slots, however many letters are
// free: beyond that his open is refused as for a letter in use, and another user's open of a
// free letter still works.
TEST_F(DriverGuardTest, OneUserOpensAtMostHisShareOfTheLetters)
{
    ASSERT_TRUE(fx.start());
    const std::string his = fx.sub("home/seins.vmq");
    const std::string mine = fx.sub("meins.vmq");
    ASSERT_NO_FATAL_FAILURE(makeHisAndMine(his, mine));
    auto codes = runAs(kOther, kOther, [&] {
        std::vector<int> out;
        for (char letter = 'D'; letter <= 'L'; ++letter)
            out.push_back(mountAs(his, letter, "pw", true));
        out.push_back(vmqe::DriverClient().unmount('D', false));
        out.push_back(mountAs(his, 'L', "pw", true));
        out.push_back(mountAs(his, 'M', "pw", true));
        return out;
    });
    EXPECT_EQ(codes, (std::vector<int> {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 5}))
        << "eight letters, the ninth refused; one closed, one more";
    EXPECT_EQ(mountAs(mine, 'N', "pw"), 0) << "another user's open of a free letter";
    EXPECT_EQ(vmqe::DriverClient().unmount('N', false), 0);
    EXPECT_NE(fx.logText().find("MOUNT uid=60001 path=" + his + " (M:) result=5"), std::string::npos) << fx.logText();
}

// How many threads process `pid` has.
int threadsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}


// A user opens his drive, holds one of its files, forces the close, and again: each forced close
// still held counts toward his share of drives, holds no thread and no view mount of the daemon,
// and goes once he lets go. Another user's drive is served throughout.
TEST_F(DriverGuardTest, FilesHeldAfterForcedClosesCountTowardTheUsersShareAndHoldNoThreads)
{
    ASSERT_TRUE(fx.start());
    const std::string his = fx.sub("home/seins.vmq");
    const std::string mine = fx.sub("meins.vmq");
    ASSERT_NO_FATAL_FAILURE(makeHisAndMine(his, mine));
    ASSERT_EQ(mountAs(mine, 'V', "pw"), 0);
    const int threadsBefore = threadsOf(fx.pid());
    const pid_t daemon = fx.pid();
    const std::string views = fx.sub("run/engine/views/");
    const std::string link = fx.mountPoint('D', kOther); // the letter's link leads only root

    auto codes = runAs(kOther, kOther, [&] {
        std::vector<int> out, held;
        for (int round = 0; round < 8; ++round) {
            out.push_back(mountAs(his, 'D', "pw"));
            const int fd = ::open((link + "/datei").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            held.push_back(fd);
            out.push_back(fd >= 0 && ::write(fd, "x", 1) == 1 ? 0 : -1);
            out.push_back(vmqe::DriverClient().unmount('D', true));
        }
        out.push_back(mountAs(his, 'D', "pw"));            // beyond his share
        out.push_back(threadsOf(daemon) - threadsBefore);  // what the held closes cost in threads
        out.push_back(vmqtest::mountsBelow(views));
        for (int fd : held)
            ::close(fd);
        int again = -1;
        vmqtest::waitUntil([&] { return (again = mountAs(his, 'D', "pw")) == 0; }, std::chrono::seconds(10));
        out.push_back(again);
        out.push_back(vmqe::DriverClient().unmount('D', false));
        return out;
    });
    ASSERT_EQ(codes.size(), 8u * 3 + 5);
    for (int round = 0; round < 8; ++round)
        EXPECT_EQ(std::vector<int>(codes.begin() + round * 3, codes.begin() + round * 3 + 3), std::vector<int>({0, 0, 0}))
            << "round " << round;
    EXPECT_EQ(codes[24], vmqe::rc::BadDriveLetter) << "the closes still held did not count toward his share";
    EXPECT_LE(codes[25], 8) << "each forced close still held keeps the daemon's threads";
    EXPECT_EQ(codes[26], 1) << "the views of the closes still held stay mounted"; // the open drive's own
    EXPECT_EQ(codes[27], 0) << "his drive does not open again once he let go";
    EXPECT_EQ(codes[28], 0);

    // The other user's drive was served all along.
    EXPECT_TRUE(vmqtest::writeFile(fx.letterLink('V') + "/noch.txt", "da"));
    EXPECT_EQ(vmqtest::readFile(fx.letterLink('V') + "/noch.txt"), "da");
    EXPECT_EQ(vmqe::DriverClient().unmount('V', false), 0);
}

// One request sent as it is, and the fields of the daemon's answer (empty when none came).
std::vector<std::string> exchange(const std::string& socket, const std::vector<std::string>& fields)
{
    int fd = vmqtest::connectToSocket(socket);
    if (fd < 0)
        return {};
    vmqe::Message request;
    for (const auto& f : fields)
        request.add(f);
    vmqe::Message answer;
    std::vector<std::string> out;
    if (vmqe::sendMessage(fd, request) && vmqe::receiveMessage(fd, answer))
        for (size_t i = 0; i < answer.size(); ++i)
            out.push_back(answer.field(i));
    ::close(fd);
    return out;
}

// A user who sends large requests of control bytes, one refusal after another, leaves the log a
// few lines and no more; another user's refusal still reaches it.
TEST_F(DriverGuardTest, OneUsersRefusalsCannotFillTheLog)
{
    ASSERT_TRUE(fx.start());
    const std::string socket = fx.sub("run/engine/engine.sock");
    auto sent = runAs(kOther, kOther, [&] {
        const std::string junk(256 << 10, '\x01');
        int answered = 0;
        for (int i = 0; i < 40; ++i)
            answered += exchange(socket, {junk, junk}) == std::vector<std::string> {"RESULT", "90"};
        return std::vector<int> {answered};
    });
    EXPECT_EQ(sent, (std::vector<int> {40})) << "every request is still answered";
    EXPECT_EQ(vmqe::DriverClient().unmount('Q', false), 6);
    const std::string log = fx.logText();
    EXPECT_LT(log.size(), 64u << 10) << "40 requests of 512 KiB wrote this much";
    EXPECT_NE(log.find("uid=60001: more refused requests are not logged"), std::string::npos);
    EXPECT_NE(log.find("UNMOUNT uid=0 path=Q: result=6"), std::string::npos);
}

// Every request's answer and its refusals, field by field, and what the log says of each
// refusal: too few fields, a letter that is not one letter, an unknown or empty command.
TEST_F(DriverGuardTest, EachRequestAnswersAndRefusesAsItsFieldsSay)
{
    ASSERT_TRUE(fx.start());
    const std::string socket = fx.sub("run/engine/engine.sock");
    const std::string missing = fx.sub("fehlt.vmq");
    using Fields = std::vector<std::string>;
    struct Case {
        Fields request;
        Fields answer;
        std::string logged; // a line the log must hold afterwards, if any
    };
    const Case cases[] = {
        {{"STATUS"}, {"OK", "2049"}, ""},
        {{"STATUS", "mehr"}, {"OK", "2049"}, ""},
        {{"LIST"}, {"DRIVES"}, ""},
        {{"KILLCACHE"}, {"RESULT", "0"}, ""},
        {{"MOUNT", "0", missing, "Q", "0", "0", "0"}, {"RESULT", "90"}, "MOUNT uid=0 path=" + missing + " result=90"},
        {{"MOUNT", "0", missing, "QR", "0", "0", "0", "pw"}, {"RESULT", "90"}, ""},
        {{"MOUNT", "0", missing, "Q", "0", "0", "0", "pw"}, {"RESULT", "6", "0", "0"},
         "MOUNT uid=0 path=" + missing + " (Q:) result=6"},
        {{"MOUNT", "0", missing, "Q", "0", "0", "0", "pw", "mehr"}, {"RESULT", "6", "0", "0"}, ""},
        {{"MOUNT", "0", missing, "C", "0", "0", "0", "pw"}, {"RESULT", "5", "0", "0"}, ""},
        {{"UNMOUNT", "Q"}, {"RESULT", "90"}, "UNMOUNT uid=0 path=Q result=90"},
        {{"UNMOUNT", "", "0"}, {"RESULT", "90"}, ""},
        {{"UNMOUNT", "Q", "0"}, {"RESULT", "6"}, "UNMOUNT uid=0 path=Q: result=6"},
        {{"FORMAT", missing, "0", "pw"}, {"RESULT", "90"}, "FORMAT uid=0 path=" + missing + " result=90"},
        {{"FORMAT", missing, "0", "pw", "ext4"}, {"RESULT", "6"}, "FORMAT uid=0 path=" + missing + " result=6"},
        {{"SHRINK", missing, "0", "pw"}, {"RESULT", "90"}, ""},
        {{"SHRINK", missing, "0", "pw", "0"}, {"RESULT", "90"}, "SHRINK uid=0 path=" + missing + " result=90"},
        {{"SHRINK", missing, "0", "pw", "4096"}, {"RESULT", "6"}, "SHRINK uid=0 path=" + missing + " result=6"},
        {{"UNBEKANNT", "x"}, {"RESULT", "90"}, "UNBEKANNT uid=0 result=90"},
        {{""}, {"RESULT", "90"}, "? uid=0 result=90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.front());
        EXPECT_EQ(exchange(socket, c.request), c.answer);
        if (!c.logged.empty()) {
            EXPECT_NE(fx.logText().find(c.logged + "\n"), std::string::npos) << fx.logText();
        }
    }
    // Stopping the driver is for root and the daemon's own user only.
    auto other = runAs(kOther, kOther, [&] {
        auto answer = exchange(socket, {"SHUTDOWN"});
        return std::vector<int> {answer == Fields {"RESULT", "38"} ? 1 : 0};
    });
    EXPECT_EQ(other, (std::vector<int> {1}));
    EXPECT_NE(fx.logText().find("SHUTDOWN uid=60001 result=38"), std::string::npos) << fx.logText();
    int version = 0;
    EXPECT_TRUE(vmqe::DriverClient().status(version));
    EXPECT_EQ(exchange(socket, {"SHUTDOWN"}), (Fields {"RESULT", "0"}));
}

// A drive list for the next daemon and a service status that cannot be written are in the log.
TEST_F(DriverGuardTest, UnwrittenDriveListAndServiceStatusAreLogged)
{
    // Folders where the files should go: everything is written, only the renames fail.
    const std::string status = fx.sub("dienst.status");
    ASSERT_EQ(::mkdir(status.c_str(), 0755), 0);
    ::setenv("VMQ_SERVICE_STATUS", status.c_str(), 1);
    bool started = fx.start();
    ::unsetenv("VMQ_SERVICE_STATUS");
    ASSERT_TRUE(started);
    const std::string list = fx.sub("run/engine/drives.state");
    ASSERT_EQ(::mkdir(list.c_str(), 0755), 0);
    const std::string container = fx.sub("drive.vmq");
    ASSERT_EQ(makeDrive(container, "pw"), 0);
    ASSERT_EQ(vmqe::DriverClient().format(container, 0, "pw", false, {}), 0);
    ASSERT_EQ(mountAs(container, 'S', "pw"), 0);
    EXPECT_EQ(vmqe::DriverClient().unmount('S', false), 0);
    const std::string log = fx.logText();
    EXPECT_NE(log.find("service status: cannot rename a temporary file to " + status), std::string::npos) << log;
    EXPECT_NE(log.find("drive list: cannot rename a temporary file to " + list), std::string::npos) << log;
}

} // namespace

namespace {

// Another user who opens, stats and dfs a victim's mount point in a loop while the victim
// opens, writes and closes his drive, again and again: he never gets a descriptor of the new
// drive's root, learns nothing through stat or statfs, and the victim's closes all succeed.
// (The loop also tries the place where mount points were before they moved into the owner's
// folder.) When the victim himself opened his drive to everybody and another user holds its
// root folder, a forced close still leaves the victim free to open his drive again at once.
TEST_F(DriverGuardTest, AnotherUserNeverReachesANewDrivesRoot)
{
    ASSERT_TRUE(fx.start());
    const std::string container = victimsDrive();
    ASSERT_FALSE(container.empty());
    const std::vector<std::string> targets = {fx.mountPoint('V', kVictim), fx.sub("run/drives/V")};

    // The attacker: a child of user kOther that keeps trying until told to stop, keeps every
    // descriptor it got, then reports descriptors, successful stats and successful statfs.
    int up[2], down[2];
    ASSERT_EQ(::pipe2(up, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(down, O_CLOEXEC), 0);
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        ::close(down[1]);
        ::close(up[0]);
        if (!vmqtest::becomeUser(kOther, kOther))
            ::_exit(2);
        ::alarm(120);
        int counts[3] = {0, 0, 0};
        for (;;) {
            pollfd stop {down[0], POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0)
                break;
            for (const std::string& target : targets) {
                if (::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) >= 0)
                    ++counts[0];
                struct stat st {};
                struct statfs fs {};
                if (::stat(target.c_str(), &st) == 0)
                    ++counts[1];
                if (::statfs(target.c_str(), &fs) == 0)
                    ++counts[2];
            }
        }
        ::_exit(::write(up[1], counts, sizeof counts) == sizeof counts ? 0 : 3);
    }
    ::close(up[1]);
    ::close(down[0]);
    const auto victim = runAs(kVictim, kVictim, [&] {
        std::vector<int> codes;
        for (int round = 0; round < 8; ++round) {
            codes.push_back(mountAs(container, 'V', "pw"));
            codes.push_back(vmqtest::writeFile(fx.mountPoint('V', kVictim) + "/runde.txt", std::to_string(round)) ? 0 : -1);
            codes.push_back(vmqe::DriverClient().unmount('V', false));
        }
        return codes;
    });
    ASSERT_EQ(::close(down[1]), 0);
    int counts[3] = {-1, -1, -1};
    EXPECT_EQ(::read(up[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    ::close(up[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(attacker, &status, 0), attacker);
    EXPECT_EQ(victim, std::vector<int>(24, 0)) << "a close of the victim failed";
    EXPECT_EQ(counts[0], 0) << "the other user got a descriptor of the victim's drive";
    EXPECT_EQ(counts[1], 0) << "the other user stats the victim's mount point";
    EXPECT_EQ(counts[2], 0) << "the other user reads the victim's drive's usage";

    // The owner's folder and his drive's root are his alone.
    ASSERT_EQ(runAs(kVictim, kVictim, [&] { return std::vector<int> {mountAs(container, 'V', "pw")}; }),
              (std::vector<int> {0}));
    struct stat folder {}, top {};
    ASSERT_EQ(::lstat(fx.sub("run/drives/" + std::to_string(kVictim)).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, kVictim);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(fx.mountPoint('V', kVictim).c_str(), &top), 0);
    EXPECT_EQ(top.st_uid, kVictim);
    EXPECT_EQ(top.st_mode & 07777, 0700u);

    // The victim opens his drive to everybody; another user then holds its root folder.
    ASSERT_EQ(::chmod(fx.sub("run/drives/" + std::to_string(kVictim)).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(fx.mountPoint('V', kVictim).c_str(), 0755), 0);
    int held[2];
    ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(release[1]);
        ::close(held[0]);
        if (!vmqtest::becomeUser(kOther, kOther))
            ::_exit(2);
        ::alarm(120);
        const int fd = ::open(fx.mountPoint('V', kVictim).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char c = fd >= 0 ? 1 : 0;
        [[maybe_unused]] ssize_t n = ::write(held[1], &c, 1);
        n = ::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char got = 0;
    ASSERT_EQ(::read(held[0], &got, 1), 1);
    ASSERT_EQ(got, 1) << "the other user could not take the opened-up drive";
    const auto codes = runAs(kVictim, kVictim, [&] {
        return std::vector<int> {vmqe::DriverClient().unmount('V', false), vmqe::DriverClient().unmount('V', true),
                                 mountAs(container, 'V', "pw"), vmqe::DriverClient().unmount('V', false)};
    });
    EXPECT_EQ(codes, (std::vector<int> {vmqe::rc::FilesOpen, 0, 0, 0}))
        << "another user's descriptor locked the owner out of his drive";
    ::close(release[1]);
    ::close(held[0]);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
}

} // namespace

// The letter of a user's drive tells another user that it is taken, and nothing more: not whose
// drive it is nor where its link leads. The owner reaches the drive in his own folder, root
// through the letter's link, and the letter is free again after the close.
TEST_F(DriverGuardTest, ALettersLinkTellsAnotherUserOnlyThatItIsTaken)
{
    ASSERT_TRUE(fx.start());
    const std::string container = victimsDrive();
    ASSERT_FALSE(container.empty());
    ASSERT_EQ(runAs(kVictim, kVictim, [&] { return std::vector<int> {mountAs(container, 'V', "pw")}; }),
              (std::vector<int> {0}));
    const std::string link = fx.letterLink('V');

    const auto seen = runAs(kOther, kOther, [&] {
        char target[4096] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string leads = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
        struct stat st {};
        const bool ownerShown = ::lstat(link.c_str(), &st) == 0 && st.st_uid == kVictim;
        return std::vector<int> {n > 0 ? 1 : 0, leads.find(std::to_string(kVictim)) != std::string::npos ? 1 : 0,
                                 leads.find("/drives/") != std::string::npos ? 1 : 0, ownerShown ? 1 : 0,
                                 ::stat(link.c_str(), &st) == 0 ? 1 : 0};
    });
    // Taken; no uid and no drives folder in its target; not the owner's; not followed.
    EXPECT_EQ(seen, (std::vector<int> {1, 0, 0, 0, 0}));

    EXPECT_EQ(runAs(kVictim, kVictim, [&] {
                  return std::vector<int> {vmqtest::writeFile(fx.mountPoint('V', kVictim) + "/brief.txt", "an mich") ? 0 : 1};
              }),
              (std::vector<int> {0}));
    EXPECT_EQ(vmqtest::readFile(link + "/brief.txt"), "an mich");
    EXPECT_EQ(runAs(kVictim, kVictim, [&] { return std::vector<int> {vmqe::DriverClient().unmount('V', false)}; }),
              (std::vector<int> {0}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}
