/*
 * Checks that ReadLauncherKeyText drops line ends and keeps at most 100 characters. A NUL byte
 * stays inside the result. A FIFO or a device yields an empty password and does not block.
 */
#include "launcher/LauncherKeyText.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace vmq;

TEST(LauncherKeyText, TheFilesTextWithoutItsLineEndCutTo100)
{
    vmqtest::TempSystemRoot root;
    const struct {
        std::string content;
        std::string password;
    } cases[] = {
        {"geheim\r\n", "geheim"},
        {"geheim\n\n", "geheim"},
        {std::string("mit\0Null", 8), std::string("mit\0Null", 8)},
        {"\r\n", ""},
        {std::string(100, 'p') + "\r\n", std::string(100, 'p')},
        {std::string(150, 'p'), std::string(100, 'p')},
        // Far beyond what is read: still the first 100 characters.
        {std::string(1 << 20, 'q'), std::string(100, 'q')},
    };
    for (const auto& c : cases) {
        // Each case rewrites key.txt in binary mode, so CR LF reaches the disk unchanged. The
        // temporary stream closes before the read.
        std::ofstream(root.sub("key.txt"), std::ios::binary) << c.content;
        EXPECT_EQ(ReadLauncherKeyText(root.sub("key.txt")).view(), c.password) << c.content.size();
    }
}

// A pipe under the key file's name used to hang the launcher in its read.
TEST(LauncherKeyText, APipeGivesNoPasswordAndDoesNotBlock)
{
    vmqtest::TempSystemRoot root;
    ASSERT_EQ(::mkfifo(root.sub("key.txt").c_str(), 0600), 0);
    EXPECT_TRUE(ReadLauncherKeyText(root.sub("key.txt")).empty());
    // A 1 MiB regular file still gives 100 characters, but the endless character device /dev/zero
    // gives an empty result.
    EXPECT_TRUE(ReadLauncherKeyText("/dev/zero").empty());
}
