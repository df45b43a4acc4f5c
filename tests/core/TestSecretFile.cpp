#include "core/SecretFile.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmq;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(SecretFile, ReadsARegularFileUpToItsLimit)
{
    vmqtest::TempSystemRoot root;
    const struct {
        std::string content;
        size_t limit;
        SecretFileRead result;
        std::string kept;
    } cases[] = {
        {std::string("k\0ey\r\n", 6), 10, SecretFileRead::Ok, std::string("k\0ey\r\n", 6)},
        {"", 10, SecretFileRead::Ok, ""},
        {"0123456789", 10, SecretFileRead::Ok, "0123456789"},
        {"0123456789A", 10, SecretFileRead::TooLong, "0123456789"},
        {std::string(100000, 'x'), 5000, SecretFileRead::TooLong, std::string(5000, 'x')},
    };
    for (const auto& c : cases) {
        WriteFile(root.sub("key"), c.content);
        SecureString out("left over");
        EXPECT_EQ(ReadSecretFile(root.sub("key"), c.limit, out), c.result) << c.content.size();
        EXPECT_EQ(out.view(), c.kept) << c.content.size();
    }
    // Behind a symbolic link, a regular file is still one.
    ASSERT_EQ(::symlink(root.sub("key").c_str(), root.sub("link").c_str()), 0);
    SecureString out;
    EXPECT_EQ(ReadSecretFile(root.sub("link"), 10, out), SecretFileRead::TooLong);
}

// A pipe without a writer would block an ordinary open for ever; a device never ends.
TEST(SecretFile, RefusesPipesDevicesFoldersAndMissingFilesAtOnce)
{
    vmqtest::TempSystemRoot root;
    ASSERT_EQ(::mkfifo(root.sub("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(root.sub("fifo").c_str(), root.sub("to-fifo").c_str()), 0);
    const struct {
        std::string path;
        SecretFileRead result;
    } cases[] = {
        {root.sub("fifo"), SecretFileRead::NotARegularFile},
        {root.sub("to-fifo"), SecretFileRead::NotARegularFile},
        {"/dev/zero", SecretFileRead::NotARegularFile},
        {root.path(), SecretFileRead::NotARegularFile},
        {root.sub("missing"), SecretFileRead::OpenFailed},
    };
    for (const auto& c : cases) {
        SecureString out("left over");
        EXPECT_EQ(ReadSecretFile(c.path, 100, out), c.result) << c.path;
        EXPECT_TRUE(out.empty()) << c.path;
    }
}
