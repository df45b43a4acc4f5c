#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DriverFixture.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/DriverProtocol.h"

using vmqtest::DriverFixture;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

int makeVolume(const std::string& path, const std::string& key, uint64_t size = 64 * kMiB, bool quick = true)
{
    vmqe::CreateParams p;
    p.path = path;
    p.sizeBytes = size;
    p.key = key;
    p.quick = quick;
    return vmqe::createVolume(p, [](int, int) { return true; });
}

class DriverDaemonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fx.start()); }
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

} // namespace
