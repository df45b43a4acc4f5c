/*
 * Checks that shares are added and deleted by running net usershare with each value as its own
 * argument. The first test swaps in a runner that records the arguments and returns a chosen exit
 * code, so nothing is really shared. The second test runs only where no net program is on the
 * path, and there both calls must fail.
 */
#include "core/NetShare.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

using namespace vmq;

namespace {

struct RecordingRunner {
    QStringList arguments;
    int exitCode = 0;
};

} // namespace

TEST(NetShare, SharesThroughSambaUserShares)
{
    RecordingRunner record;
    SetNetShareCommandRunner([&](const QString& program, const QStringList& arguments) {
        EXPECT_EQ(program, "net");
        record.arguments = arguments;
        return record.exitCode;
    });
    // The third argument never reaches the command. With true the share grants Everyone read
    // access, and with false, below, full access; the fifth argument stays empty.
    EXPECT_TRUE(AddNetShare("/run/drives/E", "Quor E", "ignored", true));
    EXPECT_EQ(record.arguments, QStringList({ "usershare", "add", "Quor E", "/run/drives/E", "", "Everyone:R", "guest_ok=n" }));
    EXPECT_TRUE(AddNetShare("/run/drives/F; rm -rf /", "F", "", false));
    // The path stays one argument, whatever it holds.
    EXPECT_EQ(record.arguments[3], "/run/drives/F; rm -rf /");
    EXPECT_EQ(record.arguments[5], "Everyone:F");
    EXPECT_TRUE(DeleteNetShare("Quor E"));
    EXPECT_EQ(record.arguments, QStringList({ "usershare", "delete", "Quor E" }));
    // With a nonzero exit code, both adding and deleting report failure.
    record.exitCode = 255;
    EXPECT_FALSE(AddNetShare("/x", "x", "", false));
    EXPECT_FALSE(DeleteNetShare("x"));
    EXPECT_FALSE(DeleteNetShare(""));
    // Clears the runner, because its lambda refers to record, a local that ends with this test.
    SetNetShareCommandRunner({});
}

TEST(NetShare, WithoutSambaNothingIsShared)
{
    // Where net exists a real share could be made, so the test is skipped.
    if (!QStandardPaths::findExecutable("net").isEmpty())
        GTEST_SKIP() << "Samba is installed here";
    EXPECT_FALSE(AddNetShare("/tmp", "tmp", "", true));
    EXPECT_FALSE(DeleteNetShare("tmp"));
}
