/*
 * Tests the file helpers against a private system root. The cases cover whole-file reading and
 * writing, allocated against logical sizes, wildcard sizes, folder emptiness and file collection.
 * They also cover path splitting and trailing separators in Windows and native form, disk space by
 * drive letter, copying with progress and cancelling, attribute letters with access levels, and
 * temporary files.
 */
#include "core/FileHelpers.h"

#include "core/SystemPaths.h"
#include "platform/DriveLetters.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

using namespace vmq;
namespace fs = std::filesystem;

namespace {

std::string bytesOf(size_t n)
{
    std::string s(n, '\0');
    // Because 7 is odd, i * 7 + 3 runs through all 256 byte values every 256 bytes, zero included.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

} // namespace

TEST(FileHelpers, StringToFileAndBack)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("f.bin");
    const std::string bytes = bytesOf(70000);
    StringToFile(bytes, p);
    EXPECT_EQ(FileToString(p), bytes);
    StringToFile("short", p); // replaces, never leaves the longer tail behind
    EXPECT_EQ(FileToString(p), "short");
    int entries = 0;
    for (auto& e : fs::directory_iterator(root.path()))
        (void)e, ++entries;
    EXPECT_EQ(entries, 1); // no temporary file left
    // Both directions throw std::runtime_error for a missing file or folder rather than returning
    // empty.
    EXPECT_THROW(FileToString(root.sub("missing")), std::runtime_error);
    EXPECT_THROW(StringToFile("x", root.sub("no/folder/f")), std::runtime_error);

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The stream pair is run on an in-memory QBuffer opened for reading and writing.
    StringToStream(buffer, "stream text");
    EXPECT_EQ(StreamToString(buffer), "stream text");
}

TEST(FileHelpers, FileSizeOnDiskCountsOnlyWhatIsWritten)
{
    vmqtest::TempSystemRoot root;
    const std::string sparse = root.sub("sparse");
    {
        int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // A 1 GiB file with one 64 KiB block written at 512 MiB, so everything else is a hole that
        // takes no blocks.
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
        std::string block(65536, 'x');
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), off_t(512) << 20), 65536);
        ::close(fd);
    }
    int64_t onDisk = FileSizeOnDisk(sparse);
    EXPECT_GE(onDisk, 65536);
    // The 4 MiB bound leaves room for file-system overhead and is still far below the 1 GiB
    // length.
    EXPECT_LT(onDisk, int64_t(4) << 20);
    EXPECT_EQ(FileSizeByName(sparse), int64_t(1) << 30);

    const std::string holes = root.sub("holes");
    {
        int fd = ::open(holes.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, off_t(100) << 20), 0);
        ::close(fd);
    }
    // Only holes, so no block is allocated.
    EXPECT_EQ(FileSizeOnDisk(holes), 0);

    StringToFile(bytesOf(10000), root.sub("full"));
    EXPECT_EQ(FileSizeOnDisk(root.sub("full")), 10000);
    // -1 marks a missing file, apart from the 0 of a file made only of holes.
    EXPECT_EQ(FileSizeOnDisk(root.sub("missing")), -1);
}

TEST(FileHelpers, SizeByNameFolderEmptinessAndCollecting)
{
    vmqtest::TempSystemRoot root;
    const std::string d = root.sub("data");
    fs::create_directories(d + "/sub/deeper");
    StringToFile("12345", d + "/b.VMQ");
    StringToFile("123", d + "/a.vmqy");
    StringToFile("1", d + "/c.txt");
    StringToFile("1234567", d + "/sub/d.vmq");
    StringToFile("", d + "/sub/deeper/e.vmq");

    // A wildcard path gives the size of its first match, and 0 when nothing matches.
    EXPECT_EQ(FileSizeByName(d + "/*.vmq*"), 3);     // the first match: a.vmqy
    EXPECT_EQ(FileSizeByName(d + "/b.VMQ"), 5);
    EXPECT_EQ(FileSizeByName(d + "/*.none"), 0);
    EXPECT_FALSE(IsFolderEmpty(d));
    // deeper holds the empty e.vmq, and a folder holding an empty file is not empty.
    EXPECT_TRUE(IsFolderEmpty(d + "/sub/deeper") == false);
    fs::create_directories(root.sub("empty"));
    EXPECT_TRUE(IsFolderEmpty(root.sub("empty")));
    // A missing folder counts as not empty.
    EXPECT_FALSE(IsFolderEmpty(root.sub("missing")));

    std::vector<std::string> list;
    int count = 0;
    // The masks are split at ";" and compared without regard to case; the list comes back in name
    // order.
    ASSERT_TRUE(FindFilesByMasks(d, "*.vmq;*.vmqy", count, false, list));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list, (std::vector<std::string>{d + "/a.vmqy", d + "/b.VMQ"}));
    list.clear();
    // Recursive "*.VMQ" finds b.VMQ, sub/d.vmq and sub/deeper/e.vmq but not a.vmqy; a trailing
    // separator on the folder is accepted.
    ASSERT_TRUE(FindFilesByMasks(d + "/", "*.VMQ", count, true, list));
    EXPECT_EQ(count, 3);
    list.clear();
    // A missing folder still returns true and shows itself through a count of -1.
    EXPECT_TRUE(FindFilesByMasks(root.sub("missing"), "*", count, true, list));
    EXPECT_EQ(count, -1);

    int n = 0;
    std::vector<std::string> files, folders, topNames;
    // The file callback sees only the three top-level names, in name order, while n and files
    // count all five files. The folder callback runs for data, sub and deeper, each time with the
    // pointer given as the second-to-last argument.
    CollectFiles(
        d, n, files, [&](const std::string& name, const std::string&, int64_t) { topNames.push_back(name); },
        [&](const std::string& folder, void* arg) {
            folders.push_back(folder);
            EXPECT_EQ(arg, &n);
        },
        &n, true);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(topNames, (std::vector<std::string>{"a.vmqy", "b.VMQ", "c.txt"}));
    EXPECT_EQ(folders.size(), 3u);
}

TEST(FileHelpers, TrailingSeparators)
{
    struct Row {
        std::string in, added, removed;
    } rows[] = {
        {"C:\\", "C:\\", "C:"},         {"C:", "C:\\", "C:"},          {"\\", "\\", "\\"},
        {"C:\\Daten", "C:\\Daten\\", "C:\\Daten"}, {"/tmp/x/", "/tmp/x/", "/tmp/x"}, {"/tmp/x", "/tmp/x/", "/tmp/x"},
        {"/", "/", "/"},                {"", "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AddTrailingBackslash(r.in), r.added) << r.in;
        EXPECT_EQ(RemoveTrailingBackslash(r.in), r.removed) << r.in;
    }
}

TEST(FileHelpers, NameAndFolderOfWindowsAndNativePaths)
{
    struct Row {
        std::string in, name, folder;
    } rows[] = {
        {"\\Device\\Harddisk1\\Partition2", "Partition2", "\\Device\\Harddisk1"},
        {"/home/a/Daten.vmq", "Daten.vmq", "/home/a"},
        {"C:\\Daten\\x.vmq", "x.vmq", "C:\\Daten"},
        {"Daten.vmq", "Daten.vmq", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FileNameOfPath(r.in), r.name) << r.in;
        EXPECT_EQ(FolderOfPath(r.in), r.folder) << r.in;
    }
}

TEST(FileHelpers, DiskSpaceThroughDriveLetters)
{
    vmqtest::TempSystemRoot root;
    // The mount point for E inside the test root is created and assigned to the letter.
    const std::string e = SystemRoot::driveMountPoint('E');
    fs::create_directories(e);
    ASSERT_TRUE(DriveLetters::assign('E', e));
    int64_t total = 0, freeBytes = 0;
    ASSERT_TRUE(GetDiskSpaceOfLetter('E', total, freeBytes));
    EXPECT_GT(total, 0);
    EXPECT_EQ(DiskTotalBytes('E'), total);
    // Letters are accepted in either case.
    EXPECT_GT(DiskFreeBytes('e'), 0);
    EXPECT_TRUE(GetDiskSpaceOfPath(e + "/", total, freeBytes));
    EXPECT_EQ(DiskFreeBytes('X'), -1); // no medium under the letter
    EXPECT_EQ(DiskTotalBytes('X'), -1);
}

TEST(FileHelpers, CopyFileWithProgress)
{
    vmqtest::TempSystemRoot root;
    const std::string src = root.sub("VMQuorVagant");
    const std::string bytes = bytesOf(200000);
    StringToFile(bytes, src);
    ::chmod(src.c_str(), 0755);

    std::vector<std::pair<int64_t, int64_t>> calls;
    ASSERT_TRUE(CopyFileWithProgress(src, root.sub("copy"), [&](int64_t size, int64_t done) {
        calls.emplace_back(size, done);
        return true;
    }));
    EXPECT_EQ(FileToString(root.sub("copy")), bytes);
    struct stat st;
    ::stat(root.sub("copy").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u); // a program stays a program
    ASSERT_EQ(calls.size(), 5u);         // (size, 0), then four blocks of at most 64 KB
    EXPECT_EQ(calls.front(), std::make_pair(int64_t(200000), int64_t(0)));
    // 200000 bytes are three full 65536-byte blocks and 3392 more, so the progress after each
    // block reads 65536, 131072, 196608 and 200000.
    EXPECT_EQ(calls[1].second, 65536);
    EXPECT_EQ(calls.back().second, 200000);

    // A null progress callback is allowed.
    EXPECT_TRUE(CopyFileWithProgress(src, root.sub("noprogress"), nullptr));

    // Onto itself, also through a second name: fails and leaves the file whole.
    ::link(src.c_str(), root.sub("hardlink").c_str());
    EXPECT_FALSE(CopyFileWithProgress(src, src, nullptr));
    EXPECT_FALSE(CopyFileWithProgress(src, root.sub("hardlink"), nullptr));
    EXPECT_EQ(FileToString(src), bytes);

    // Cancelled half-way: false, and the old target is still there as it was.
    StringToFile("old target", root.sub("target"));
    // The callback turns false once 65536 bytes are done, after the first block, so the copy fails
    // and the existing target is left as it was.
    EXPECT_FALSE(CopyFileWithProgress(src, root.sub("target"), [](int64_t, int64_t done) { return done < 65536; }));
    EXPECT_EQ(FileToString(root.sub("target")), "old target");
    // Only the first call, with 0 done, agrees, so the copy is cancelled at its first block and no
    // target is left.
    EXPECT_FALSE(CopyFileWithProgress(src, root.sub("cancelled"), [](int64_t, int64_t done) { return done == 0; }));
    EXPECT_FALSE(fs::exists(root.sub("cancelled")));

    EXPECT_FALSE(CopyFileWithProgress(root.sub("missing"), root.sub("x"), nullptr));
    EXPECT_FALSE(CopyFileWithProgress(src, root.sub("no/folder/x"), nullptr));
    int entries = 0;
    for (auto& e : fs::directory_iterator(root.path()))
        entries += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_LT(entries, 100); // no temporary copy left behind
}

TEST(FileHelpers, AttributeLettersAndAccessLevel)
{
    vmqtest::TempSystemRoot root;
    const std::string f = root.sub("file");
    StringToFile("x", f);
    fs::create_directories(root.sub(".hidden"));
    // A plain file carries A; the hidden folder gets D and H from being a folder whose name starts
    // with a dot.
    EXPECT_EQ(FileAttributeLetters(f), "A");
    // Letter queries ignore case, and a missing file has none of the letters.
    EXPECT_TRUE(FileHasAttributeLetters(f, "a"));
    EXPECT_EQ(FileAttributeLetters(root.sub(".hidden")), "DH");
    EXPECT_FALSE(FileHasAttributeLetters(root.sub("missing"), "A"));

    // 2 for the writable file, 0 for a missing one, and 1 once it is read-only, as checked below.
    EXPECT_EQ(FileAccessLevel(f), 2);
    EXPECT_EQ(FileAccessLevel(root.sub("missing")), 0);
    {
        int writer = ::open(f.c_str(), O_WRONLY); // held open for writing elsewhere
        ASSERT_GE(writer, 0);
        int level = FileAccessLevel(f);
        // While another descriptor holds it open for writing, either answer below 2 is accepted.
        EXPECT_TRUE(level == 0 || level == 1) << level;
        ::close(writer);
    }
    EXPECT_EQ(FileAccessLevel(f), 2);
    ::chmod(f.c_str(), 0444);
    EXPECT_TRUE(FileHasAttributeLetters(f, "R"));
    EXPECT_EQ(FileAccessLevel(f), 1);
}

TEST(FileHelpers, TempFilesLieInTheRootsTemporaryFolder)
{
    vmqtest::TempSystemRoot root;
    // TempFolder is the root's tmp folder, ending with a separator.
    EXPECT_EQ(TempFolder(), root.sub("tmp/"));
    std::string t = MakeTempFileName("vmq");
    ASSERT_FALSE(t.empty());
    // rfind at position 0 checks that the name begins with the folder and the prefix.
    EXPECT_EQ(t.rfind(root.sub("tmp/vmq"), 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(t));
    EXPECT_EQ(fs::file_size(t), 0u);
    EXPECT_NE(MakeTempFileName("vmq"), t);
    // A prefix that would leave the folder is refused with an empty name.
    EXPECT_EQ(MakeTempFileName("../evil"), "");
}
