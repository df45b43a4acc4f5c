// Parts of the driver daemon on their own: where remembered passwords live, framing limits and
// the volume view's arithmetic.

#include "support/MachineNeeds.h"
#include <gtest/gtest.h>

#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "outside/engine/container/SecureBytes.h"
#include "outside/engine/container/SystemPaths.h"
#include "outside/engine/daemon/DaemonLog.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "outside/engine/daemon/LauncherTie.h"
#include "outside/engine/daemon/PasswordCache.h"
#include "outside/engine/daemon/ThreadBuffer.h"
#include "outside/engine/daemon/UnstoredWrites.h"
#include "outside/engine/daemon/VolumeView.h"
#include "outside/engine/daemon/Wire.h"
#include "support/OtherUser.h"
#include "support/TempSystemRoot.h"

namespace {

// The VmFlags of the mapping that holds `p` ("dd": left out of core dumps, "lo": locked).
std::string vmFlagsAt(const void* p)
{
    auto address = reinterpret_cast<uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' '))
            inside = address >= from && address < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8);
    }
    return std::string();
}

bool hasFlag(const std::string& flags, const char* flag)
{
    std::istringstream in(flags);
    std::string f;
    while (in >> f)
        if (f == flag)
            return true;
    return false;
}

} // namespace

// Every remembered password, also after the list grew many times, sits in memory that core
// dumps leave out and that is locked (the tests run as root, so the lock limit never bites).
// A user's list holds his latest passwords up to its bound, each once; another's is his own.
TEST(PasswordCache, KeysLiveInLockedMemoryLeftOutOfDumps)
{
    vmqe::PasswordCache cache;
    for (int i = 0; i < 100; ++i)
        cache.remember(1000, "kennwort-" + std::to_string(i));
    cache.remember(1000, "kennwort-97");
    cache.remember(2000, "anderes");
    auto keys = cache.passwordsOf(1000);
    ASSERT_EQ(keys.size(), vmqe::PasswordCache::kMaxPerUser) << "a password is remembered once, the latest ones";
    EXPECT_EQ(keys.front().view(), "kennwort-" + std::to_string(100 - vmqe::PasswordCache::kMaxPerUser));
    EXPECT_EQ(keys.back().view(), "kennwort-99");
    for (const auto& k : keys) {
        std::string flags = vmFlagsAt(k.data());
        EXPECT_TRUE(hasFlag(flags, "dd")) << flags;
        if (::geteuid() == 0) {
            EXPECT_TRUE(hasFlag(flags, "lo")) << flags;
        }
    }
    cache.forget(1000);
    EXPECT_TRUE(cache.passwordsOf(1000).empty());
    EXPECT_EQ(cache.passwordsOf(2000).size(), 1u);
    cache.forgetAll();
    EXPECT_TRUE(cache.passwordsOf(2000).empty());
}

TEST(SecureBytes, MasterKeysLiveInMemoryLeftOutOfDumps)
{
    vmqe::SecureBytes key(64);
    EXPECT_TRUE(hasFlag(vmFlagsAt(key.data()), "dd"));
    vmqe::SecureBytes moved(std::move(key));
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(hasFlag(vmFlagsAt(moved.data()), "dd"));
}

// A frame that announces more than arrives is refused when the sender gives up, and one beyond
// the frame limit is refused from its length alone.
TEST(Wire, IncompleteAndOversizedFramesAreRefused)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    uint8_t head[4] = {0x00, 0x00, 0x10, 0x00};
    ASSERT_EQ(::write(sv[0], head, 4), 4);
    ASSERT_EQ(::write(sv[0], "abc", 3), 3);
    ::shutdown(sv[0], SHUT_WR);
    vmqe::Message m;
    EXPECT_FALSE(vmqe::receiveMessage(sv[1], m));
    ::close(sv[0]);
    ::close(sv[1]);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    uint8_t big[4] = {0x01, 0x00, 0x10, 0x00};
    ASSERT_EQ(::write(sv[0], big, 4), 4);
    EXPECT_FALSE(vmqe::receiveMessage(sv[1], m));

    vmqe::Message request("MOUNT");
    request.add(std::string(300000, 'p')).add(7);
    std::thread reader([&] { EXPECT_TRUE(vmqe::receiveMessage(sv[1], m)) << "a frame arrives whole in pieces"; });
    EXPECT_TRUE(vmqe::sendMessage(sv[0], request));
    reader.join();
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.field(1).size(), 300000u);
    EXPECT_EQ(m.number(2), 7);
    ::close(sv[0]);
    ::close(sv[1]);
}

// A time limit holds for the whole frame: bytes that trickle in, each well within the limit,
// do not keep the reader waiting beyond it. A frame that arrives in time is read.
TEST(Wire, TimeLimitHoldsForTheWholeFrame)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string frame;
    {
        vmqe::Message answer("GO");
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_TRUE(vmqe::sendMessage(pair[0], answer));
        char buf[64];
        ssize_t n = ::read(pair[1], buf, sizeof buf);
        ASSERT_GT(n, 0);
        frame.assign(buf, static_cast<size_t>(n));
        ::close(pair[0]);
        ::close(pair[1]);
    }
    // One byte every 100 ms: the frame takes over a second, the limit is 500 ms.
    std::thread trickle([&] {
        for (char c : frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::send(sv[0], &c, 1, MSG_NOSIGNAL) != 1)
                break;
        }
    });
    vmqe::Message m;
    EXPECT_FALSE(vmqe::receiveMessage(sv[1], m, 500)) << "a trickled frame outlasted the limit";
    ::close(sv[1]);
    trickle.join();
    ::close(sv[0]);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(::send(sv[0], frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    EXPECT_TRUE(vmqe::receiveMessage(sv[1], m, 500));
    EXPECT_EQ(m.command(), "GO");
    ::close(sv[0]);
    ::close(sv[1]);
}

// Allocation requests at the far end of the offset range are answered, not overflowed.
TEST(VolumeView, FallocateNearTheEndOfTheOffsetRange)
{
    vmqe::OpenedVolume volume;
    volume.dataSize = 1 << 20;
    vmqe::VolumeView view(-1, std::move(volume), false);
    EXPECT_EQ(view.opFallocate(0, LLONG_MAX, LLONG_MAX), -ENOSPC);
    EXPECT_EQ(view.opFallocate(FALLOC_FL_KEEP_SIZE, 1, LLONG_MAX), -ENOSPC);
    EXPECT_EQ(view.opFallocate(0, 0, 1 << 20), 0);
    EXPECT_EQ(view.opFallocate(0, 1, 1 << 20), -ENOSPC);
}

// A worker's buffer after an allocation that failed: it still has its old size, so a later
// request larger than that gets a new buffer of its own size, never the old, smaller one.
bool g_allocationFails = false;
void* allocateUnlessFailing(size_t alignment, size_t bytes)
{
    return g_allocationFails ? nullptr : std::aligned_alloc(alignment, bytes);
}

TEST(ThreadBuffer, AfterAFailedAllocationALargerRequestGetsABufferOfItsSize)
{
    vmqe::ThreadBuffer buffer;
    buffer.allocate = &allocateUnlessFailing;
    g_allocationFails = false;
    uint8_t* small = buffer.get(128 * 1024, 4096, false);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(buffer.get(4096, 4096, false), small) << "a smaller request reuses the buffer";

    g_allocationFails = true;
    EXPECT_EQ(buffer.get(size_t(1) << 30, 4096, false), nullptr);
    EXPECT_EQ(buffer.get(256 * 1024, 4096, false), nullptr) << "nothing can be had: no buffer, not the old one";
    EXPECT_EQ(buffer.capacity, 128u * 1024);

    g_allocationFails = false;
    uint8_t* larger = buffer.get(256 * 1024, 4096, false);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, small) << "a request of 256 KiB got the old 128 KiB buffer";
    EXPECT_GE(buffer.capacity, 256u * 1024);
    std::memset(larger, 0x5a, 256 * 1024); // the whole request fits
    EXPECT_EQ(buffer.get(200 * 1024, 4096, false), larger);
}

// Writes the container refused: kept within the bound and read back over what the container
// holds; beyond it lost, and both stay until their sectors are stored, however often asked. A
// retry stores the kept runs in order and stops at the first refusal.
TEST(UnstoredWrites, KeptWithinTheBoundLostBeyondAndForgottenOnlyOnceStored)
{
    constexpr uint32_t kSector = 512;
    vmqe::UnstoredWrites unstored(kSector, 8 * kSector);
    auto sectors = [](char fill, size_t count) { return std::vector<uint8_t>(count * kSector, static_cast<uint8_t>(fill)); };
    auto refuse = [] { return -ENOSPC; };
    auto take = [] { return 0; };

    const auto a = sectors('a', 4);
    EXPECT_EQ(unstored.write(10, 4, a.data(), refuse), -ENOSPC);
    EXPECT_TRUE(unstored.any());
    EXPECT_EQ(unstored.keptBytes(), 4u * kSector);
    // Sectors 9..14 read: 10..13 from memory, the rest as the container has them.
    auto read = sectors('c', 6);
    unstored.overlay(9, 6, read.data());
    EXPECT_EQ(read[0], 'c');
    EXPECT_EQ(read[kSector], 'a');
    EXPECT_EQ(read[4 * kSector], 'a');
    EXPECT_EQ(read[5 * kSector], 'c');

    // A newer write of the middle that the container takes: the rest stays kept.
    const auto b = sectors('b', 2);
    EXPECT_EQ(unstored.write(11, 2, b.data(), take), 0);
    EXPECT_EQ(unstored.keptBytes(), 2u * kSector);
    read = sectors('c', 4);
    unstored.overlay(10, 4, read.data());
    EXPECT_EQ(std::string(read.begin(), read.end()), std::string(kSector, 'a') + std::string(2 * kSector, 'c') + std::string(kSector, 'a'));

    // Beyond the bound: lost, and told until those sectors are written again and stored.
    const auto big = sectors('x', 7);
    EXPECT_EQ(unstored.write(100, 7, big.data(), refuse), -ENOSPC);
    EXPECT_EQ(unstored.keptBytes(), 2u * kSector);
    EXPECT_NE(unstored.describe().find("3584 bytes lost in 1 run(s)"), std::string::npos) << unstored.describe();
    EXPECT_NE(unstored.describe().find("lost at 51200+3584"), std::string::npos) << unstored.describe();
    EXPECT_NE(unstored.describe().find("cause: No space left on device"), std::string::npos);

    // A retry while the container still refuses keeps everything; once it takes them, the kept
    // runs are stored in order and dropped, the lost run stays.
    std::vector<uint64_t> tried;
    unstored.retry([&](uint64_t first, uint64_t, const uint8_t*) {
        tried.push_back(first);
        return -ENOSPC;
    });
    EXPECT_EQ(tried, std::vector<uint64_t>({10}));
    tried.clear();
    unstored.retry([&](uint64_t first, uint64_t count, const uint8_t* data) {
        tried.push_back(first);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(data[0], 'a');
        return 0;
    });
    EXPECT_EQ(tried, std::vector<uint64_t>({10, 13}));
    EXPECT_EQ(unstored.keptBytes(), 0u);
    EXPECT_TRUE(unstored.any());
    EXPECT_EQ(unstored.cause(), ENOSPC);
    EXPECT_EQ(unstored.write(100, 7, big.data(), take), 0);
    EXPECT_FALSE(unstored.any());
    EXPECT_EQ(unstored.cause(), 0);

    // What the host lost in its write-back cannot be written again: told until the drive ends.
    unstored.loseUnknown(EIO);
    EXPECT_EQ(unstored.write(0, 1, b.data(), take), 0);
    EXPECT_EQ(unstored.cause(), EIO);
    unstored.discard();
    EXPECT_FALSE(unstored.any());
}

// A daemon that a user starts for himself without a session puts its sockets and its drives'
// mount points in his state folder, and mounts nothing in a folder another user could change.
TEST(EnginePaths, PerUserDrivesAreMountedOnlyInTheUsersOwnFolders)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
    const std::string root = std::getenv("VMQ_SYSTEM_ROOT");
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    const uid_t stranger = vmqtest::unusedUid();
    const uid_t user = vmqtest::unusedUid(stranger + 1);
    const std::string home = root + "/home-" + std::to_string(user);
    const std::string planted = root + "/shared/planted";
    for (const auto& [path, owner, mode] : {std::tuple {root + "/shared", 0u, 01777u}, {planted, stranger, 0777u},
                                            {home, user, 0755u}}) {
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
        ASSERT_EQ(0, ::chown(path.c_str(), owner, owner));
        ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    }
    const int result = vmqtest::runAs(user, [&] {
        ::unsetenv("VMQ_SYSTEM_ROOT");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", (root + "/shared").c_str(), 1);
        const std::string own = home + "/.local/state/vmquor/run";
        if (vmqe::SystemPaths::machineRuntime() != own || vmqe::paths::driveMountPoint('e', user) != own + "/drives/" + std::to_string(user) + "/E")
            return 1;
        std::string error;
        if (!vmqe::paths::ensureDrivesFolder(error) || !vmqe::paths::ensurePrivateFolder(own + "/engine", error))
            return 2;
        // A runtime folder that another user made first.
        ::setenv("XDG_RUNTIME_DIR", planted.c_str(), 1);
        if (vmqe::paths::ensureDrivesFolder(error) || error.find(planted) == std::string::npos)
            return 3;
        if (vmqe::paths::ensurePrivateFolder(planted + "/vmquor/engine", error))
            return 4;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// The view's root listing: only the root is a folder, a negative offset is refused, and the
// entries are laid out in the caller's buffer, as many as fit, from the offset on.
TEST(VolumeView, ListsOnlyTheRootIntoTheCallersBuffer)
{
    char buf[256];
    EXPECT_EQ(vmqe::VolumeView::listDirectory(2, 0, buf, sizeof buf), -ENOTDIR);
    EXPECT_EQ(vmqe::VolumeView::listDirectory(99, 0, buf, sizeof buf), -ENOTDIR);
    EXPECT_EQ(vmqe::VolumeView::listDirectory(1, -1, buf, sizeof buf), -EINVAL);
    const ssize_t all = vmqe::VolumeView::listDirectory(1, 0, buf, sizeof buf);
    ASSERT_GT(all, 0);
    const ssize_t first = vmqe::VolumeView::listDirectory(1, 0, buf, 40); // room for one entry
    EXPECT_GT(first, 0);
    EXPECT_LT(first, all);
    EXPECT_EQ(vmqe::VolumeView::listDirectory(1, 2, buf, sizeof buf), all - 2 * first);
    EXPECT_EQ(vmqe::VolumeView::listDirectory(1, 3, buf, sizeof buf), 0);
    EXPECT_EQ(vmqe::VolumeView::listDirectory(1, 1000, buf, sizeof buf), 0);
}

namespace {

size_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

size_t linesWith(const std::string& text, const std::string& part)
{
    std::istringstream in(text);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

// What users send reaches the log only as a bounded excerpt; one user's refusals take at most
// so many lines in a while (the log says when it stops taking them) and another user's still go
// in; the file is cut at its cap into one older file, so both together stay bounded.
TEST(DaemonLog, FieldsAreCutUsersRateLimitedAndTheFileRotatesAtItsCap)
{
    char folder[] = "/tmp/vmqlog-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/driver.log";
    {
        vmqe::DaemonLog log;
        std::string error;
        ASSERT_TRUE(log.open(path, error)) << error;
        const std::string huge(1 << 20, '\x01');
        log.request(huge, 3000, huge, 90);
        EXPECT_LT(fileSize(path), 2048u) << "a field of 1 MiB in the log";
        for (int i = 0; i < 200; ++i)
            log.request("UNMOUNT", 1000, "Q:", 6);
        log.request("UNMOUNT", 2000, "R:", 6);
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(linesWith(text, "UNMOUNT uid=1000 path=Q: result=6"), vmqe::DaemonLog::kLinesPerUser - 1);
        EXPECT_EQ(linesWith(text, "uid=1000: more refused requests are not logged"), 1u) << text;
        EXPECT_EQ(linesWith(text, "UNMOUNT uid=2000 path=R: result=6"), 1u);
    }
    {
        vmqe::DaemonLog log(4096);
        std::string error;
        ASSERT_TRUE(log.open(path, error)) << error;
        for (int i = 0; i < 1000; ++i)
            log.note(std::string(100, 'n'));
        EXPECT_LE(fileSize(path), 4096u);
        EXPECT_GT(fileSize(path + ".1"), 0u);
        EXPECT_LE(fileSize(path + ".1"), 4096u);
        log.note("zuletzt");
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("zuletzt\n"), std::string::npos) << "the newest line goes to the file in use";
    }
    std::filesystem::remove_all(folder);
}

namespace {

std::string lockNote(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A child that waits until it is killed.
pid_t waitingChild()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;)
            ::pause();
    }
    return pid;
}

// Ends `pid` and reaps it.
void endChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// The session engine's tie: it holds the session's lock with a note of whom it serves, is orphaned
// once its launcher has ended, and after a hand-over belongs to the first other process that asks
// it something; a second engine cannot take the lock.
TEST(LauncherTie, EndsWithItsLauncherAndPassesToTheProgramItWasHandedTo)
{
    vmqtest::TempSystemRoot root;
    const std::string lock = root.sub("engine.lock");
    const pid_t a = waitingChild(), b = waitingChild();
    // Ended also when the test fails halfway.
    struct Children {
        pid_t a, b;
        ~Children()
        {
            for (pid_t p : {a, b})
                if (p > 0 && ::waitpid(p, nullptr, WNOHANG) == 0)
                    endChild(p);
        }
    } children {a, b};
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    {
        vmqe::LauncherTie tie;
        std::string error;
        ASSERT_TRUE(tie.tie(a, lock, error)) << error;
        EXPECT_EQ(lockNote(lock), std::to_string(::getpid()) + " " + std::to_string(a));
        vmqe::LauncherTie second;
        EXPECT_FALSE(second.tie(a, lock, error));
        EXPECT_FALSE(tie.orphaned());
        tie.requestFrom(b); // no hand-over: another program's request changes nothing
        EXPECT_GE(tie.launcherFd(), 0);

        tie.handOver();
        EXPECT_EQ(lockNote(lock), std::to_string(::getpid()) + " 0");
        EXPECT_EQ(tie.launcherFd(), -1);
        endChild(a);
        EXPECT_FALSE(tie.orphaned()) << "the copy is still awaited";
        tie.requestFrom(b);
        EXPECT_EQ(lockNote(lock), std::to_string(::getpid()) + " " + std::to_string(b));
        EXPECT_FALSE(tie.orphaned());

        endChild(b);
        EXPECT_TRUE(tie.orphaned());
    }
    vmqe::LauncherTie after;
    std::string error;
    EXPECT_FALSE(after.tie(b, lock, error)) << "tied to a launcher that has gone";
}
