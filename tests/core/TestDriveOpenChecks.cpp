#include "core/DriveOpenChecks.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace vmq;

// What counts as a drive file that is there: the launcher takes only a regular file, the window
// also a path that reads from its start (a partition, a device), never a pipe.
TEST(DriveOpenChecks, APresentDriveFileIsARegularFileOrForTheWindowAReadablePath)
{
    vmqtest::TempSystemRoot root;
    const std::string file = root.sub("Daten.vmq"), pipe = root.sub("Rohr"), folder = root.sub("Ordner");
    std::ofstream(file) << "d";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    struct Case {
        std::string path;
        bool regular, readable;
    };
    const Case cases[] = {
        { file, true, true },
        { "/dev/zero", false, true },
        { folder, false, true },
        { pipe, false, false },
        { root.sub("fehlt.vmq"), false, false },
        { "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsRegularFile(c.path), c.regular);
        EXPECT_EQ(IsFileOrReadablePath(c.path), c.readable);
    }
}

// Each refusal is the road's own text, and a road that gives none stops without a word.
TEST(DriveOpenChecks, EachRefusalIsTheRoadsText)
{
    vmqtest::TempSystemRoot root;
    const std::string file = root.sub("Daten.vmq");
    std::ofstream(file) << "d";
    const DriveOpenChecks checks({ "", "gepackt", "kein Platz" }, IsRegularFile);
    EXPECT_TRUE(checks.FilePresent(file).ok);
    const OpenStep gone = checks.FilePresent(root.sub("fehlt.vmq"));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.text, "");
    EXPECT_TRUE(checks.NotCompressed(file).ok);
    EXPECT_TRUE(checks.SlotFree(0).ok);
    EXPECT_TRUE(checks.SlotFree(7).ok);
    const OpenStep full = checks.SlotFree(-1);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.text, "kein Platz");
}
