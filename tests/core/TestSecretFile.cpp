/*
 * Tests the two ways of reading a secret. ReadSecretFile reads only regular files, following
 * symbolic links, and stops at a byte limit. ReadSecretInput also takes pipes and devices: it
 * bounds the bytes read and the time spent waiting. Each case starts with "left over" in the
 * output, so the tests show whether a read replaces the text or, on failure, empties it.
 */
#include "core/SecretFile.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmq;

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete before it is
// read.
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
        // The report names the content size, because the contents themselves can be long or hold
        // zero bytes.
        EXPECT_EQ(ReadSecretFile(root.sub("key"), c.limit, out), c.result) << c.content.size();
        EXPECT_EQ(out.view(), c.kept) << c.content.size();
    }
    // Behind a symbolic link, a regular file is still one.
    ASSERT_EQ(::symlink(root.sub("key").c_str(), root.sub("link").c_str()), 0);
    SecureString out;
    // The link's target was last written with 100,000 bytes, so a limit of 10 gives TooLong.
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
        // Each refusal leaves the output empty, whatever it held before.
        EXPECT_TRUE(out.empty()) << c.path;
    }
}

// A name that may stand for a pipe or a device: never blocks, never reads without bound.
TEST(SecretFile, InputFromPipesAndDevicesIsBoundedInSizeAndTime)
{
    vmqtest::TempSystemRoot root;
    ASSERT_EQ(::mkfifo(root.sub("fifo").c_str(), 0600), 0);
    WriteFile(root.sub("key"), "geheim\n");
    // Both ends stay open until after the loop, so the read end has a writer that never writes.
    int silent[2];
    ASSERT_EQ(::pipe(silent), 0);
    const struct {
        std::string path;
        size_t limit;
        SecretFileRead result;
        size_t kept;
    } cases[] = {
        {root.sub("key"), 100, SecretFileRead::Ok, 7},
        {root.sub("fifo"), 100, SecretFileRead::Ok, 0},                       // nobody writes: empty
        {"/proc/self/fd/" + std::to_string(silent[0]), 100, SecretFileRead::TimedOut, 0}, // a writer that stays silent
        {"/dev/zero", 5000, SecretFileRead::TooLong, 5000},
        {root.path(), 100, SecretFileRead::ReadFailed, 0},
        {root.sub("missing"), 100, SecretFileRead::Missing, 0},
        {root.sub("missing/below"), 100, SecretFileRead::Missing, 0},
    };
    for (const auto& c : cases) {
        SecureString out("left over");
        // The third argument, 200 here, bounds how long the read waits. The silent pipe runs into
        // it, while a FIFO with no writer reads as empty at once.
        EXPECT_EQ(ReadSecretInput(c.path, c.limit, 200, out), c.result) << c.path;
        EXPECT_EQ(out.size(), c.kept) << c.path;
    }
    ::close(silent[0]);
    ::close(silent[1]);
}
