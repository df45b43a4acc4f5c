#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "DriverFixture.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/DriverProtocol.h"
#include "outside/engine/daemon/LoopDevice.h"
#include "outside/engine/daemon/VolumeView.h"

using vmqtest::DriverFixture;
using vmqtest::mountsBelow;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

int makeVolume(const std::string& path, const std::string& key, uint64_t size = 64 * kMiB, bool quick = true,
               uint32_t sectorSize = 0)
{
    vmqe::CreateParams p;
    p.path = path;
    p.sizeBytes = size;
    p.key = key;
    p.quick = quick;
    p.sectorSize = sectorSize;
    return vmqe::createVolume(p, [](int, int) { return true; });
}

// Unpacks a gzip file of the test tree to `to`.
bool gunzip(const std::string& from, const std::string& to)
{
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    for (int n; ok && (n = gzread(in, buf, sizeof buf)) > 0;)
        ok = std::fwrite(buf, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    gzclose(in);
    if (out)
        ok = std::fclose(out) == 0 && ok;
    return ok;
}

// Reads or changes the decrypted volume of `container` in this process, without the daemon.
std::unique_ptr<vmqe::VolumeView> volumeOf(const std::string& container, const std::string& key, bool readOnly)
{
    vmqe::OpenedVolume volume;
    if (vmqe::openVolume(container, 0, key, volume) != 0)
        return nullptr;
    int fd = ::open(container.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    return std::make_unique<vmqe::VolumeView>(fd, std::move(volume), readOnly);
}

// The ext4 superblock's incompatible features (at 1024 + 0x60); 0x4: the journal needs its replay.
uint32_t extIncompatFeatures(vmqe::VolumeView& view)
{
    uint32_t features = 0;
    return view.opRead(reinterpret_cast<char*>(&features), 4, 1024 + 0x60) == 4 ? features : 0;
}


class DriverDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
        ASSERT_TRUE(fx.start());
    }
    // Makes a drive of `size` with an ext4 file system at `container` and opens it at `letter`
    // under "secret"; `req` is the open's request, for opening it again.
    void makeAndOpen(const std::string& container, uint64_t size, char letter, vmqe::MountRequest& req)
    {
        ASSERT_EQ(makeVolume(container, "secret", size), 0);
        ASSERT_EQ(client.format(container, 0, "secret", false, {}), 0);
        req.container = container;
        req.letter = letter;
        bool ro = false, cache = false;
        ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    }
    DriverFixture fx;
    vmqe::DriverClient client;
};

TEST_F(DriverDaemonTest, AnswersStatusWithItsVersion)
{
    int version = 0;
    ASSERT_TRUE(client.status(version));
    EXPECT_EQ(version, vmqe::protocol::kDriverVersion);
}

TEST_F(DriverDaemonTest, FilesSurviveCloseAndReopen)
{
    std::string container = fx.sub("drive.vmq");
    ASSERT_EQ(makeVolume(container, "secret"), 0);
    ASSERT_EQ(client.format(container, 0, "secret", false, {}), 0);

    vmqe::MountRequest req;
    req.container = container;
    req.letter = 'M';
    bool ro = false, cache = false;
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_FALSE(ro);
    EXPECT_EQ(std::filesystem::canonical(fx.letterLink('M')).string(), fx.mountPoint('M'));
    ASSERT_TRUE(vmqtest::writeFile(fx.mountPoint('M') + "/hello.txt", "Hallo Welt"));
    ASSERT_EQ(client.unmount('M', false), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx.letterLink('M'))));

    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_EQ(vmqtest::readFile(fx.mountPoint('M') + "/hello.txt"), "Hallo Welt");
    ASSERT_EQ(client.unmount('M', false), 0);
}

// Writes of odd sizes at odd offsets, across the sector boundaries of both sizes, reach the drive
// byte for byte: on new drives of either sector size, and on a 512-byte drive made by an earlier
// version of the engine (fixtures/drive512.vmq.gz, made by fixtures/make_drive512.py).
TEST_F(DriverDaemonTest, OddWritesAcrossSectorBoundariesSurviveCloseAndReopen)
{
    struct Case {
        const char* name;
        uint32_t sectorSize;  // 0: the fixture
    };
    for (const Case& c : {Case {"4096", 4096}, Case {"512", 512}, Case {"older 512", 0}}) {
        SCOPED_TRACE(c.name);
        std::string container = fx.sub(std::string("odd-") + (c.sectorSize ? std::to_string(c.sectorSize) : "old") + ".vmq");
        std::string key = "secret";
        if (c.sectorSize) {
            ASSERT_EQ(makeVolume(container, key, 32 * kMiB, true, c.sectorSize), 0);
            ASSERT_EQ(client.format(container, 0, key, false, {}), 0);
        } else {
            ASSERT_TRUE(gunzip(std::string(VMQ_TEST_SOURCE_DIR) + "/fixtures/drive512.vmq.gz", container));
            key = "alt-und-bewaehrt";
        }
        vmqe::MountRequest req;
        req.container = container;
        req.letter = 'O';
        bool ro = false, cache = false;
        ASSERT_EQ(client.mount(req, key, ro, cache), 0);
        const std::string file = fx.mountPoint('O') + "/muster.bin";

        // Whole, then across 512- and 4096-byte boundaries, single bytes, and random stretches; the
        // file grows by the last write.
        const size_t fileSize = 2 * kMiB + 4321;
        std::vector<std::pair<size_t, size_t>> writes = {{0, fileSize - 7}, {511, 3},       {4095, 2},
                                                         {4097, 8191},      {1, 1},         {12345, 100001},
                                                         {1048575, 4099},   {fileSize - 9, 9}};
        std::mt19937 rng(c.sectorSize + 17);
        for (int i = 0; i < 60; ++i) {
            size_t size = 1 + rng() % 20000;
            writes.emplace_back(rng() % (fileSize - size), size);
        }
        std::vector<char> expected(fileSize), data;
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        for (auto [offset, size] : writes) {
            data.resize(size);
            for (auto& b : data)
                b = static_cast<char>(rng());
            ASSERT_EQ(::pwrite(fd, data.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
            std::memcpy(expected.data() + offset, data.data(), size);
        }
        EXPECT_EQ(::fsync(fd), 0);
        EXPECT_EQ(::close(fd), 0);
        ASSERT_EQ(client.unmount('O', false), 0);

        ASSERT_EQ(client.mount(req, key, ro, cache), 0);
        std::string back = vmqtest::readFile(file);
        ASSERT_EQ(back.size(), fileSize);
        EXPECT_EQ(std::memcmp(back.data(), expected.data(), fileSize), 0);
        if (!c.sectorSize) {
            std::string before = vmqtest::readFile(fx.mountPoint('O') + "/vorher.bin");
            ASSERT_EQ(before.size(), 100000u);
            for (size_t i = 0; i < before.size(); ++i)
                ASSERT_EQ(static_cast<unsigned char>(before[i]), (i * 7 + 3) % 251) << i;
        }
        ASSERT_EQ(client.unmount('O', false), 0);
    }
}

// The view itself, without FUSE: reads and writes that start and end inside sectors change only
// their own bytes, for both sector sizes, also after the container is opened again.
TEST_F(DriverDaemonTest, ViewPartialSectorWritesChangeOnlyTheirBytes)
{
    for (uint32_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        const std::string container = fx.sub("view-" + std::to_string(sectorSize) + ".vmq");
        ASSERT_EQ(makeVolume(container, "secret", 1 * kMiB, true, sectorSize), 0);
        std::vector<char> expected(1 * kMiB, 0);
        std::mt19937 rng(sectorSize);
        auto openView = [&] {
            vmqe::OpenedVolume volume;
            EXPECT_EQ(vmqe::openVolume(container, 0, "secret", volume), 0);
            int fd = ::open(container.c_str(), O_RDWR | O_CLOEXEC);
            return std::make_unique<vmqe::VolumeView>(fd, std::move(volume), false);
        };
        {
            auto view = openView();
            ASSERT_EQ(view->sectorSize(), sectorSize);
            for (auto [offset, size] : std::vector<std::pair<size_t, size_t>> {
                     {1, 1}, {511, 2}, {4095, 4098}, {8191, 1}, {10000, 70000}, {1 * kMiB - 3, 3}}) {
                std::vector<char> data(size);
                for (auto& b : data)
                    b = static_cast<char>(rng() | 1);
                ASSERT_EQ(view->opWrite(data.data(), size, static_cast<off_t>(offset)), static_cast<int>(size));
                std::memcpy(expected.data() + offset, data.data(), size);
            }
            EXPECT_EQ(view->opFsync(), 0);
        }
        auto view = openView();
        std::vector<char> back(expected.size());
        ASSERT_EQ(view->opRead(back.data(), back.size(), 0), static_cast<int>(back.size()));
        EXPECT_EQ(back, expected);
        char tail[8];
        EXPECT_EQ(view->opRead(tail, sizeof tail, static_cast<off_t>(1 * kMiB - 5)), 5) << "reads stop at the end";
    }
}

// A daemon killed while a drive was written leaves a journal to replay. Reading the drive skips
// it and writes nothing to the container; opening it writable afterwards replays it.
TEST_F(DriverDaemonTest, ReadOnlyOpeningAfterACrashSkipsTheJournalAndWritesNothing)
{
    std::string container = fx.sub("crash.vmq");
    ASSERT_EQ(makeVolume(container, "secret", 32 * kMiB), 0);
    ASSERT_EQ(client.format(container, 0, "secret", false, {}), 0);
    vmqe::MountRequest req;
    req.container = container;
    req.letter = 'J';
    bool ro = false, cache = false;
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    ASSERT_TRUE(vmqtest::writeFile(fx.mountPoint('J') + "/vorher.txt", "schon da"));
    ASSERT_EQ(client.unmount('J', false), 0);
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    const std::string late = fx.mountPoint('J') + "/danach.txt";
    int fd = ::open(late.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "im Journal", 10), 10);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
    fx.kill();
    ASSERT_TRUE(fx.start());
    {
        auto view = volumeOf(container, "secret", true);
        ASSERT_TRUE(view);
        ASSERT_TRUE(extIncompatFeatures(*view) & 0x4) << "the journal needs no replay: nothing is tested";
    }

    const std::string before = vmqtest::readFile(container);
    req.readOnly = true;
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_TRUE(ro);
    EXPECT_EQ(vmqtest::readFile(fx.mountPoint('J') + "/vorher.txt"), "schon da");
    ASSERT_EQ(client.unmount('J', false), 0);
    EXPECT_TRUE(vmqtest::readFile(container) == before) << "reading the drive changed the container";

    req.readOnly = false;
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_FALSE(ro);
    EXPECT_EQ(vmqtest::readFile(late), "im Journal") << "the journal was lost";
    ASSERT_EQ(client.unmount('J', false), 0);
}

// What a flush answered has reached the container: files written and fsynced, then the daemon
// killed without closing anything; after a new start the drive opens, the files read back and
// the volume's file system checks clean.
TEST_F(DriverDaemonTest, FilesFlushedBeforeTheDaemonIsKilledSurviveAndTheFileSystemIsClean)
{
    std::string container = fx.sub("flushed.vmq");
    vmqe::MountRequest req;
    ASSERT_NO_FATAL_FAILURE(makeAndOpen(container, 32 * kMiB, 'K', req));
    bool ro = false, cache = false;
    const std::string dir = fx.mountPoint('K') + "/post";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    auto contentOf = [](int i) { return std::string(100 + i * 997 % 9000, static_cast<char>('a' + i % 26)); };
    const int files = 40;
    for (int i = 0; i < files; ++i) {
        const std::string text = contentOf(i);
        int fd = ::open((dir + "/brief" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    // The folder's entries are flushed with the folder.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    ASSERT_EQ(::fsync(dfd), 0);
    ::close(dfd);
    fx.kill();
    ASSERT_TRUE(fx.start());

    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(vmqtest::readFile(dir + "/brief" + std::to_string(i)), contentOf(i)) << "file " << i;
    ASSERT_EQ(client.unmount('K', false), 0);

    // The check runs on a decrypted copy of the volume, read without the daemon.
    auto view = volumeOf(container, "secret", true);
    ASSERT_TRUE(view);
    const std::string plain = fx.sub("flushed.img");
    {
        std::ofstream out(plain, std::ios::binary);
        std::vector<char> block(kMiB);
        for (uint64_t at = 0; at < view->size(); at += block.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), view->size() - at));
            ASSERT_EQ(view->opRead(block.data(), n, static_cast<off_t>(at)), static_cast<int>(n));
            out.write(block.data(), static_cast<std::streamsize>(n));
        }
        ASSERT_TRUE(out.good());
    }
    const std::string command = "e2fsck -fn '" + plain + "' >'" + fx.sub("fsck.log") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << vmqtest::readFile(fx.sub("fsck.log"));
}

// A drive whose file system cannot be read is refused with its own code, read-only or not.
TEST_F(DriverDaemonTest, UnreadableFileSystemHasItsOwnCode)
{
    std::string container = fx.sub("kaputt.vmq");
    ASSERT_EQ(makeVolume(container, "secret", 32 * kMiB), 0);
    ASSERT_EQ(client.format(container, 0, "secret", false, {}), 0);
    {
        // The superblock keeps its magic, so the drive still looks like ext4, but its block size
        // (at 1024 + 24) is impossible.
        auto view = volumeOf(container, "secret", false);
        ASSERT_TRUE(view);
        const uint32_t logBlockSize = 40;
        ASSERT_EQ(view->opWrite(reinterpret_cast<const char*>(&logBlockSize), 4, 1024 + 24), 4);
        EXPECT_EQ(view->opFsync(), 0);
    }
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        vmqe::MountRequest req;
        req.container = container;
        req.letter = 'U';
        req.readOnly = readOnly;
        bool ro = false, cache = false;
        EXPECT_EQ(client.mount(req, "secret", ro, cache), vmqe::rc::MountFailed);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx.letterLink('U'))));
    }
}

// A forced close while a program holds a file of the drive: the holder reads and writes nothing
// of it any more (ext4 shut down, a FUSE server ended), the container is free at once, so that
// its owner opens it again while the old file is still held, and the old view goes when the
// holder lets go. For each kind of file system the daemon mounts as root.
TEST_F(DriverDaemonTest, ForcedCloseEndsEveryAccessAndFreesTheContainerAtOnce)
{
    struct Case {
        const char* name;
        bool ntfs;
        bool readOnly;
        char letter;
    };
    for (const Case& c : {Case {"ext4", false, false, 'Z'}, Case {"ntfs-3g", true, false, 'N'},
                          Case {"ext4 read-only (fuse2fs)", false, true, 'R'}}) {
        SCOPED_TRACE(c.name);
        const std::string container = fx.sub(std::string("forced-") + c.letter + ".vmq");
        ASSERT_EQ(makeVolume(container, "secret", 32 * kMiB), 0);
        ASSERT_EQ(client.format(container, 0, "secret", c.ntfs, {}), 0);
        vmqe::MountRequest req;
        req.container = container;
        req.letter = c.letter;
        bool ro = false, cache = false;
        ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
        const std::string file = fx.letterLink(c.letter) + "/notiz.txt";
        ASSERT_TRUE(vmqtest::writeFile(file, std::string(64 * 1024, 'n')));
        ASSERT_EQ(client.unmount(c.letter, false), 0);
        req.readOnly = c.readOnly;
        ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);

        // The holder, as `sleep 600 < notiz.txt` would be.
        const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        char byte = 0;
        ASSERT_EQ(::pread(held, &byte, 1, 0), 1);
        EXPECT_EQ(client.unmount(c.letter, false), vmqe::rc::FilesOpen);
        ASSERT_EQ(client.unmount(c.letter, true), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx.letterLink(c.letter))));

        // Nothing of the drive reaches the holder any more, cached or not.
        std::vector<char> back(64 * 1024);
        EXPECT_LT(::pread(held, back.data(), back.size(), 0), 0) << "the holder still reads the drive";
        EXPECT_LT(::pread(held, back.data(), 1, 40000), 0);

        // The owner opens the same container again at once, while the old file is still held.
        req.readOnly = false;
        EXPECT_EQ(client.mount(req, "secret", ro, cache), 0) << "the forced close kept the container";
        EXPECT_TRUE(vmqtest::readFile(file) == std::string(64 * 1024, 'n')) << "the reopened drive lost its file";
        EXPECT_EQ(client.unmount(c.letter, false), 0);

        // The old view goes with the holder's file.
        ::close(held);
        EXPECT_TRUE(vmqtest::waitUntil([&] { return mountsBelow(fx.sub("run/engine/views/")) == 0; }, 5s))
            << "the old view stays after its last file was closed";
    }
    EXPECT_TRUE(vmqtest::waitUntil([&] { return mountsBelow(fx.root()) == 0; }, 3s));
}

// The loop device the kernel mounted the drive `mountPoint` from ("/dev/loopN"), empty when none.
std::string loopDeviceOf(const std::string& mountPoint)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        const size_t source = line.find(" - ");
        if (point == mountPoint && source != std::string::npos) {
            std::istringstream rest(line.substr(source + 3));
            std::string type, device;
            rest >> type >> device;
            return device.rfind("/dev/loop", 0) == 0 ? device : std::string();
        }
    }
    return {};
}

// What a program that still holds a folder of the drive sees after a forced close, and what root
// and the disk group see through the loop device under it: no listing of any folder, no name
// looked up that the system did not have in memory, no content, and a loop device that shows
// nothing of the drive (neither its label nor its mount path); all of it goes once the holder
// lets go.
TEST_F(DriverDaemonTest, AForcedCloseWithAFolderHeldShowsNoListingAndNothingThroughTheLoopDevice)
{
    const std::string container = fx.sub("gehalten.vmq");
    vmqe::MountRequest req;
    ASSERT_NO_FATAL_FAILURE(makeAndOpen(container, 32 * kMiB, 'H', req));
    const std::string drive = fx.letterLink('H');
    ASSERT_EQ(::mkdir((drive + "/Steuer 2025").c_str(), 0700), 0);
    ASSERT_TRUE(vmqtest::writeFile(drive + "/Steuer 2025/Bescheid.txt", std::string(5000, 'b')));
    const std::string loop = loopDeviceOf(fx.mountPoint('H'));
    ASSERT_FALSE(loop.empty());
    const int folder = ::open((drive + "/Steuer 2025").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    char entries[4096];
    ASSERT_GT(::syscall(SYS_getdents64, folder, entries, sizeof entries), 0);

    ASSERT_EQ(client.unmount('H', true), 0);
    ::lseek(folder, 0, SEEK_SET);
    EXPECT_LT(::syscall(SYS_getdents64, folder, entries, sizeof entries), 0) << "the held folder still lists its names";
    const int parent = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        EXPECT_LT(::syscall(SYS_getdents64, parent, entries, sizeof entries), 0) << "the drive's root still lists its names";
        ::close(parent);
    }
    struct stat st {};
    EXPECT_NE(::fstatat(folder, "Steuer 2024", &st, 0), 0);
    EXPECT_NE(errno, ENOENT) << "a name that was never looked up is still told missing";
    EXPECT_LT(::openat(folder, "Bescheid.txt", O_RDONLY | O_CLOEXEC), 0);
    EXPECT_EQ(mountsBelow(fx.sub("run/engine/views/")), 0) << "the forced close's view is still mounted";

    // Root reads the loop device: nothing of the drive.
    const int device = ::open(loop.c_str(), O_RDONLY | O_CLOEXEC);
    if (device >= 0) {
        std::vector<char> head(8192, 0);
        const ssize_t got = ::pread(device, head.data(), head.size(), 0);
        EXPECT_LE(got, 0) << "the loop device still shows the drive's first blocks";
        if (got > 0) {
            EXPECT_EQ(std::string(head.data(), static_cast<size_t>(got)).find(fx.mountPoint('H')), std::string::npos);
        }
        ::close(device);
    }

    ::close(folder);
    EXPECT_TRUE(vmqtest::waitUntil([&] { return loopDeviceOf(fx.mountPoint('H')).empty() && std::ifstream("/sys/block/" + loop.substr(5) + "/loop/backing_file").fail(); }, 5s))
        << "the loop device stays after the holder let go";
    bool ro = false, cache = false;
    EXPECT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_EQ(vmqtest::readFile(drive + "/Steuer 2025/Bescheid.txt"), std::string(5000, 'b'));
    EXPECT_EQ(client.unmount('H', false), 0);
}

// The view of a forced close: once revoked it answers every request with an error, its
// container's descriptor is closed and with it the lock.
TEST_F(DriverDaemonTest, RevokedViewAnswersNothingAndGivesUpTheContainer)
{
    const std::string container = fx.sub("revoke.vmq");
    ASSERT_EQ(makeVolume(container, "secret", 1 * kMiB, true, 4096), 0);
    auto view = volumeOf(container, "secret", false);
    ASSERT_TRUE(view);
    const std::string text(4096, 'r');
    ASSERT_EQ(view->opWrite(text.data(), text.size(), 0), 4096);
    std::vector<char> back(4096);
    ASSERT_EQ(view->opRead(back.data(), back.size(), 0), 4096);
    // The lock a drive holds on its container: an exclusive one on the view's descriptor.
    const int other = ::open(container.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    int viewFd = -1;
    for (int fd = 3; fd < 1024 && viewFd < 0; ++fd) {
        struct stat a {}, b {};
        if (fd != other && ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
            viewFd = fd;
    }
    ASSERT_GE(viewFd, 0);
    ASSERT_EQ(::flock(viewFd, LOCK_EX | LOCK_NB), 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);

    view->revoke();
    EXPECT_TRUE(view->revoked());
    EXPECT_EQ(view->opRead(back.data(), back.size(), 0), -EIO);
    EXPECT_EQ(view->opWrite(text.data(), text.size(), 0), -EIO);
    EXPECT_EQ(view->opFsync(), -EIO);
    EXPECT_EQ(view->opOpen(O_RDONLY), -EIO);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the revoked view still holds the container's lock";
    ::close(other);
    view->revoke(); // again: nothing happens
}

// Fills the file system holding `folder` up to its last byte with a file `name` in it.
void fillUp(const std::string& folder, const std::string& name)
{
    const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(1 << 16, 'x');
    for (size_t size = block.size(); size > 0;) {
        if (::write(fd, block.data(), size) != static_cast<ssize_t>(size))
            size /= 2;
    }
    ::fsync(fd);
    ::close(fd);
}

// A close whose flush fails (the container's file system is full) fails, and the drive stays
// open with its files readable; once there is room again a later close tries again and closes.
// What was synced before the failure survives it.
TEST_F(DriverDaemonTest, CloseWhoseFlushFailsFailsAndTheDriveStaysOpen)
{
    const std::string folder = fx.sub("klein");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mount("vmqtest", folder.c_str(), "tmpfs", 0, "size=24m"), 0);
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmountLater {folder};
    const std::string container = folder + "/voll.vmq";
    vmqe::MountRequest req;
    ASSERT_NO_FATAL_FAILURE(makeAndOpen(container, 64 * kMiB, 'V', req)); // sparse: it grows as it is written
    bool ro = false, cache = false;
    const std::string drive = fx.letterLink('V');
    std::string before(256 * 1024, 0);
    std::mt19937 rng(7);
    for (auto& c : before)
        c = static_cast<char>(rng());
    {
        const int fd = ::open((drive + "/vorher.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }

    // No room left for the container to grow, then a file the drive still takes in its cache.
    fillUp(folder, "fuellung");
    std::string after(4 * kMiB, 0);
    for (auto& c : after)
        c = static_cast<char>(rng());
    ASSERT_TRUE(vmqtest::writeFile(drive + "/danach.bin", after));

    EXPECT_EQ(client.unmount('V', false), vmqe::rc::DismountFailed) << "a close whose flush failed was reported as done";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(drive))) << "the drive was closed anyway";
    EXPECT_TRUE(vmqtest::readFile(drive + "/vorher.bin") == before) << "the drive's files cannot be copied any more";
    EXPECT_NE(fx.logText().find("close V: " + container), std::string::npos) << fx.logText();

    // Room again: the next close flushes again and closes.
    ASSERT_EQ(::unlink((folder + "/fuellung").c_str()), 0);
    int closed = client.unmount('V', false);
    for (int i = 0; i < 3 && closed == vmqe::rc::DismountFailed; ++i)
        closed = client.unmount('V', false);
    EXPECT_EQ(closed, 0);
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_TRUE(vmqtest::readFile(drive + "/vorher.bin") == before) << "what was synced before the failure was lost";

    // The daemon's stop closes the drive whatever its flush says, and logs the failure.
    fillUp(folder, "fuellung");
    ASSERT_TRUE(vmqtest::writeFile(drive + "/spaeter.bin", after));
    fx.stop();
    const std::string failed = "close V: " + container + ": flush before detaching failed";
    const std::string log = fx.logText();
    EXPECT_NE(log.find(failed, log.find(failed) + 1), std::string::npos) << "the stop's failed flush is not logged\n" << log;
    ASSERT_EQ(::unlink((folder + "/fuellung").c_str()), 0);
    ASSERT_TRUE(fx.start());
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_TRUE(vmqtest::readFile(drive + "/vorher.bin") == before);
    EXPECT_EQ(client.unmount('V', false), 0);
}

// A tmpfs of `size` at `folder` for a container to fill, detached with the test.
struct SmallMedium {
    std::string folder;
    bool mounted = false;
    SmallMedium(const std::string& at, const char* size) : folder(at)
    {
        mounted = ::mkdir(folder.c_str(), 0755) == 0 && ::mount("vmqtest", folder.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallMedium()
    {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
};

// Bytes that no file system block of zeros or of another call's text can pass for.
std::string randomText(size_t bytes, unsigned variant)
{
    std::string text(bytes, 0);
    std::mt19937 random(variant);
    for (auto& c : text)
        c = static_cast<char>(random());
    return text;
}

// The user's steps on a sparse drive whose medium fills up: 4 MiB written, closed (refused: the
// medium is full), closed again (refused again, the drive still open with the file readable),
// room made, closed (done at the first try); reopened, the file holds what was written. The log
// names the writes not stored and why.
TEST_F(DriverDaemonTest, AWriteTheMediumRefusedIsKeptAndEveryCloseFailsUntilItIsStored)
{
    SmallMedium medium(fx.sub("klein"), "size=16m");
    ASSERT_TRUE(medium.mounted);
    const std::string container = medium.folder + "/voll.vmq";
    vmqe::MountRequest req;
    ASSERT_NO_FATAL_FAILURE(makeAndOpen(container, 64 * kMiB, 'V', req));
    const std::string drive = fx.letterLink('V');

    fillUp(medium.folder, "fuellung");
    const std::string after = randomText(4 * kMiB, 11);
    ASSERT_TRUE(vmqtest::writeFile(drive + "/danach.bin", after));

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(client.unmount('V', false), vmqe::rc::DismountFailed) << "a close with writes not stored was answered as done";
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(drive))) << "the drive was closed anyway";
        EXPECT_TRUE(vmqtest::readFile(drive + "/danach.bin") == after) << "the drive's file cannot be copied any more";
    }
    const std::string log = fx.logText();
    EXPECT_NE(log.find("close V: " + container + ": writes not stored: "), std::string::npos) << log;
    EXPECT_NE(log.find("cause: No space left on device"), std::string::npos) << log;

    ASSERT_EQ(::unlink((medium.folder + "/fuellung").c_str()), 0);
    ASSERT_EQ(client.unmount('V', false), 0) << "with room again the close still failed\n" << fx.logText();
    bool ro = false, cache = false;
    ASSERT_EQ(client.mount(req, "secret", ro, cache), 0);
    EXPECT_TRUE(vmqtest::readFile(drive + "/danach.bin") == after) << "the file written while the medium was full was lost";
    EXPECT_EQ(client.unmount('V', false), 0);
}

// A forced close while the medium refuses every write ("Notaus", the launcher's end): it ends the
// drive at once (link and mounts gone, the container free), answers 0, and the log names the
// writes that did not reach the medium. With a file held open or not.
TEST_F(DriverDaemonTest, AForcedCloseEndsTheDriveWhateverItsFlushesAnswer)
{
    SmallMedium medium(fx.sub("klein"), "size=16m");
    ASSERT_TRUE(medium.mounted);
    for (bool holder : {false, true}) {
        SCOPED_TRACE(holder ? "a file held open" : "no file open");
        const std::string container = medium.folder + (holder ? "/gehalten.vmq" : "/frei.vmq");
        vmqe::MountRequest req;
        ASSERT_NO_FATAL_FAILURE(makeAndOpen(container, 64 * kMiB, 'W', req));
        const std::string drive = fx.letterLink('W');
        fillUp(medium.folder, "fuellung");
        ASSERT_TRUE(vmqtest::writeFile(drive + "/danach.bin", randomText(4 * kMiB, 12)));
        const int held = holder ? ::open((drive + "/danach.bin").c_str(), O_RDONLY | O_CLOEXEC) : -1;

        EXPECT_EQ(client.unmount('W', true), 0) << "a forced close gave up on a failing flush";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(drive)));
        EXPECT_TRUE(vmqtest::waitUntil([&] { return mountsBelow(fx.sub("run/drives/")) == 0; }, 3s)) << "the drive is still mounted";
        EXPECT_EQ(client.unmount('W', true), vmqe::rc::NotFound);
        const std::string log = fx.logText();
        EXPECT_NE(log.find("forced close W: " + container + ": writes lost"), std::string::npos) << log;
        if (held >= 0)
            ::close(held);
        EXPECT_TRUE(vmqtest::waitUntil([&] { return mountsBelow(fx.sub("run/engine/views/")) == 0; }, 5s)) << "the view stays";

        // The container is free and opens again once there is room.
        ASSERT_EQ(::unlink((medium.folder + "/fuellung").c_str()), 0);
        bool ro = false, cache = false;
        EXPECT_EQ(client.mount(req, "secret", ro, cache), 0);
        EXPECT_EQ(client.unmount('W', false), 0);
        ::unlink(container.c_str());
    }
}

// The disk under the container refuses a write-back (its own medium is full): the small writes
// the view left in the host's cache are then not answered as flushed. The drive's fsync fails,
// also when the view had started their write-back itself, and what was flushed before stays.
TEST_F(DriverDaemonTest, AFlushWhoseWriteBackTheDiskRefusesFailsOnTheDrive)
{
    // The host's disk: ext4 on a loop device over a sparse file in a small tmpfs, which refuses
    // every block not yet written once the tmpfs is full.
    const std::string medium = fx.sub("band");
    const std::string disk = fx.sub("platte");
    ASSERT_EQ(::mkdir(medium.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(::mount("vmqtest", medium.c_str(), "tmpfs", 0, "size=48m"), 0);
    struct Detach {
        vmqe::DriverClient& client;
        std::string medium, disk;
        ~Detach()
        {
            (void)client.unmount('D', true);
            ::umount2(disk.c_str(), MNT_DETACH); // the loop device goes with its last user
            ::umount2(medium.c_str(), MNT_DETACH);
        }
    } detachLater {client, medium, disk};
    const std::string image = medium + "/platte.img";
    {
        const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 40 * kMiB), 0);
        ::close(fd);
    }
    vmqe::LoopDevice loop;
    std::string error;
    ASSERT_TRUE(loop.attach(image, false, 4096, error)) << error;
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F " + loop.device() + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(::mount(loop.device().c_str(), disk.c_str(), "ext4", 0, ""), 0);
    loop.close();

    vmqe::MountRequest req;
    // Sparse: its blocks on the disk come as it is written.
    ASSERT_NO_FATAL_FAILURE(makeAndOpen(disk + "/band.vmq", 16 * kMiB, 'D', req));
    const std::string drive = fx.letterLink('D');
    auto writeAndFlush = [&](const std::string& name, char fill) {
        const std::string text(8192, fill);
        const int fd = ::open((drive + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    };
    // Many flushes in a row: the view starts each small write's write-back at once.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(writeAndFlush("vorher" + std::to_string(i), 'v')) << "file " << i;

    std::vector<char> block(1 << 16, 'x');
    const int filler = ::open((medium + "/fuellung").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);

    bool flushed = true;
    for (int i = 0; i < 20 && flushed; ++i)
        flushed = writeAndFlush("danach" + std::to_string(i), 'd');
    EXPECT_FALSE(flushed) << "the drive answered a flush whose write-back the disk refused";
    EXPECT_EQ(vmqtest::readFile(drive + "/vorher0"), std::string(8192, 'v'));
}

// A request whose buffer cannot be had is answered ENOMEM, nothing is thrown, and the next
// request of the same thread gets a buffer of its own size again. Runs in a fresh copy of this
// test program whose allocator may say no (the sanitizers' otherwise end the program instead).
TEST(VolumeViewMemory, ABufferThatCannotBeHadIsAnErrorAndTheNextRequestGetsOne)
{
    if (!std::getenv("VMQ_TEST_ALLOCATOR_MAY_FAIL")) {
        const pid_t child = ::fork();
        if (child == 0) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":allocator_may_return_null=1").c_str(), 1);
            ::setenv("VMQ_TEST_ALLOCATOR_MAY_FAIL", "1", 1);
            ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=VolumeViewMemory.*", nullptr);
            ::_exit(127);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the view's test in its own process failed";
        return;
    }
    DriverFixture fx; // a root with a cheap key derivation; no daemon
    const std::string container = fx.sub("speicher.vmq");
    ASSERT_EQ(makeVolume(container, "secret", 1 * kMiB, true, 4096), 0);
    vmqe::OpenedVolume volume;
    ASSERT_EQ(vmqe::openVolume(container, 0, "secret", volume), 0);
    volume.dataSize = uint64_t(1) << 50; // so that a request larger than any memory lies inside it
    vmqe::VolumeView view(::open(container.c_str(), O_RDWR | O_CLOEXEC), std::move(volume), false);
    const std::string text(4096, 'm');
    ASSERT_EQ(view.opWrite(text.data(), text.size(), 0), 4096);

    const size_t huge = size_t(1) << 48;
    const uint8_t* data = nullptr;
    ssize_t got = 0;
    EXPECT_NO_THROW(got = view.readPlain(huge, 0, data));
    EXPECT_EQ(got, -ENOMEM);
    int wrote = 0;
    EXPECT_NO_THROW(wrote = view.opWrite(text.data(), huge, 0));
    EXPECT_EQ(wrote, -ENOMEM);

    EXPECT_EQ(view.readPlain(4096, 0, data), 4096) << "after one failure the thread gets no buffer any more";
    EXPECT_TRUE(data && std::memcmp(data, text.data(), text.size()) == 0);
    EXPECT_EQ(view.opWrite(text.data(), text.size(), 4096), 4096);
}

} // namespace
