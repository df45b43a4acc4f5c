#include "credentials/KeyFileReplacement.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

using vmq::KeyFileReplacement;
using vmq::SecureString;
using vmqtest::readAll;
using vmqtest::writeAll;
namespace fs = std::filesystem;

namespace {

std::string folder()
{
    const std::string dir = std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/keys";
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The new file waits beside the old one, which stays until the commit; a replacement let go
// leaves nothing behind.
TEST(KeyFileReplacement, TheOldFileStaysUntilTheCommitAndNothingIsLeftWithout)
{
    const std::string dir = folder();
    const std::string target = dir + "/Schlüsseldatei.vmk";
    for (bool commit : { false, true }) {
        SCOPED_TRACE(commit ? "committed" : "let go");
        writeAll(target, "alt");
        {
            KeyFileReplacement waiting;
            ASSERT_TRUE(KeyFileReplacement::Write(target, SecureString("neu"), waiting, nullptr));
            EXPECT_EQ(readAll(target), "alt");
            EXPECT_EQ(readAll(waiting.Waiting()), "neu");
            EXPECT_EQ(fs::status(waiting.Waiting()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
            KeyFileReplacement moved = std::move(waiting); // handed on, as the dialog hands it to its caller
            EXPECT_FALSE(waiting.Pending());
            if (commit)
                EXPECT_TRUE(moved.Commit(nullptr));
        }
        EXPECT_EQ(readAll(target), commit ? "neu" : "alt");
        EXPECT_EQ(namesIn(dir), std::vector<std::string> { "Schlüsseldatei.vmk" });
    }
}

// After the engine took the key a failing rename must not lose it: the waiting file stays, named in the error.
TEST(KeyFileReplacement, AFailedCommitKeepsTheWaitingFile)
{
    const std::string dir = folder();
    const std::string target = dir + "/Ordner.vmk";
    fs::create_directories(target + "/voll");
    std::string waitingName, error;
    {
        KeyFileReplacement waiting;
        ASSERT_TRUE(KeyFileReplacement::Write(target, SecureString("neu"), waiting, nullptr));
        waitingName = waiting.Waiting();
        EXPECT_FALSE(waiting.Commit(&error));
    }
    EXPECT_EQ(readAll(waitingName), "neu");
    EXPECT_NE(error.find(waitingName), std::string::npos) << error;
}
