#include "platform/ShellFolders.h"

#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

using vmq::ShellFolders;
using vmq::SystemRoot;

TEST(ShellFolders, MapOntoTheSystemRootAndExist)
{
    vmqtest::TempSystemRoot root;
    const std::string home = root.sub("home/" + SystemRoot::userName());
    struct Row {
        int csidl;
        std::string want;
    } rows[] = {
        {ShellFolders::AppData, home + "/.config"},
        {ShellFolders::LocalAppData, home + "/.local/share"},
        {ShellFolders::CommonAppData, root.sub("ProgramData")},
        {ShellFolders::DesktopDirectory, home + "/Desktop"},
        {ShellFolders::Desktop, home + "/Desktop"},
        {ShellFolders::Personal, home + "/Documents"},
        {ShellFolders::System, root.sub("system32")},
        {ShellFolders::Windows, root.path()},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ShellFolders::folderPath(r.csidl), r.want) << r.csidl;
        EXPECT_TRUE(std::filesystem::is_directory(r.want)) << r.want;
    }
    EXPECT_EQ(ShellFolders::folderPath(0x7777), "");
    EXPECT_EQ(ShellFolders::tempFolder(), root.sub("tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(root.sub("tmp")));
}
