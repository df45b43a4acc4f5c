#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/MachineNeeds.h"
#include "DriverFixture.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/DriverProtocol.h"
#include "outside/engine/daemon/VolumeView.h"

using vmqtest::DriverFixture;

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
    EXPECT_EQ(std::filesystem::read_symlink(fx.letterLink('M')).string(), fx.mountPoint('M'));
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

} // namespace
