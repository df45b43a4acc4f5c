#include "core/DriveFileChecks.h"

#include "support/TempSystemRoot.h"
#include "support/CompressionFlag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vmq;
namespace fs = std::filesystem;

// The file decides, or its folder when the file does not exist; a missing folder is no
// compression, whatever lies further up.
TEST(DriveFileChecks, CompressionIsTheFilesOrItsFoldersWhenTheFileDoesNotExist)
{
    vmqtest::TempSystemRoot root;
    const std::string packed = root.sub("gepackt"), plain = root.sub("offen");
    fs::create_directories(packed);
    fs::create_directories(plain);
    // A plain file inside the compressed folder made before the folder was marked.
    std::ofstream(packed + "/alt.vmq") << "d";
    if (!vmqtest::markCompressed(packed))
        GTEST_SKIP() << "the file system keeps no compression flag";
    std::ofstream(plain + "/offen.vmq") << "d";
    std::ofstream(plain + "/gepackt.vmq") << "d";
    ASSERT_TRUE(vmqtest::markCompressed(plain + "/gepackt.vmq"));
    struct Case {
        std::string path, subject;
        bool compressed;
    };
    const Case cases[] = {
        { plain + "/gepackt.vmq", plain + "/gepackt.vmq", true },
        { plain + "/offen.vmq", plain + "/offen.vmq", false },
        { packed + "/alt.vmq", packed + "/alt.vmq", false }, // the file itself, not its folder
        { packed, packed, true },
        { packed + "/neu.vmq", packed, true },
        { plain + "/neu.vmq", plain, false },
        { packed + "/fehlt/neu.vmq", "", false },
        { "", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CompressionSubject(c.path), c.subject);
        EXPECT_EQ(IsNtfsCompressed(c.path), c.compressed);
    }
}

// The root of the medium a drive file lies on: the mount point of its file system, also for a
// file that is gone; where its folders are gone too, the first missing one (where the medium was).
TEST(DriveFileChecks, TheMediumsRootIsItsMountPointOrWhereThePathLeavesWhatExists)
{
    vmqtest::TempSystemRoot root;
    const std::string stick = root.sub("stick");
    fs::create_directories(stick + "/Ordner");
    std::ofstream(stick + "/Ordner/Da.vmq") << "d";
    const std::string mount = FileSystemRootOf(stick);
    ASSERT_FALSE(mount.empty());
    const std::pair<std::string, std::string> cases[] = {
        { stick + "/Ordner/Da.vmq", mount },
        { stick + "/Ordner/Weg.vmq", mount },
        { stick + "/Ordner", mount },
        { root.sub("weg/Ordner/Weg.vmq"), root.sub("weg") },
        { root.sub("weg/Weg.vmq"), root.sub("weg") },
        { "/proc/self/status", FileSystemRootOf("/proc/self/status") },
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(MediumRootOf(path), expected);
    }
    EXPECT_NE(FileSystemRootOf("/proc/self/status"), mount) << "another file system, another root";
}
