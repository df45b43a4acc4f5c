/*
 * Tests turning kernel-style paths into ordinary ones, and turning a mounted-drives record into a
 * list of letters and UTF-8 paths. The record is a letter bit mask plus one fixed UTF-16 path slot
 * for each letter from A to Z. The list keeps only the slots whose mask bit is set.
 */
#include "core/MountedDrives.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vmq;

namespace {

// Sets the letter's bit (A is bit 0, so E sets 16) and copies the path without a terminator. It
// relies on the record being zero-initialised and on the path fitting its slot.
void setEntry(MountedDrivesInfo& info, char letter, const std::u16string& path)
{
    info.LetterMask |= 1u << (letter - 'A');
    std::memcpy(info.Paths[letter - 'A'], path.data(), path.size() * sizeof(char16_t));
}

} // namespace

TEST(MountedDrives, KernelPathsBecomeOrdinaryPaths)
{
    const std::pair<std::string, std::string> cases[] = {
        { "\\??\\D:\\x\\a.vmq", "D:\\x\\a.vmq" },
        { "\\??\\UNC\\srv\\share\\a.vmq", "\\\\srv\\share\\a.vmq" },
        { "\\??\\unc\\srv\\share\\a.vmq", "\\\\srv\\share\\a.vmq" },
        { "\\??\\/home/u/a.vmq", "/home/u/a.vmq" },
        { "/home/u/a.vmq", "/home/u/a.vmq" },
        { "E:\\a.vmq", "E:\\a.vmq" },
        { "", "" },
    };
    for (const auto& [kernel, ordinary] : cases)
        EXPECT_EQ(KernelPathToOrdinaryPath(kernel), ordinary) << kernel;
}

TEST(MountedDrives, MaskBitsSelectTheEntries)
{
    MountedDrivesInfo info {};
    setEntry(info, 'E', u"\\??\\/home/u/Büro.vmq");
    setEntry(info, 'Z', u"\\??\\C:\\z.vmq");
    // An entry whose bit is clear is ignored, whatever it holds.
    const std::u16string stray = u"\\??\\/stray.vmq";
    // Slot 5 belongs to letter F, whose mask bit stays clear.
    std::memcpy(info.Paths[5], stray.data(), stray.size() * 2);

    // Letter Z's path lies at offset 13,004 of the record.
    EXPECT_EQ(reinterpret_cast<const char*>(info.Paths[25]) - reinterpret_cast<const char*>(&info), 13004);

    auto drives = MountedDrivesOf(info);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].letter, 'E');
    EXPECT_EQ(drives[0].path, "/home/u/Büro.vmq"); // UTF-16 becomes the UTF-8 code page, not its low bytes
    EXPECT_EQ(drives[1].letter, 'Z');
    EXPECT_EQ(drives[1].path, "C:\\z.vmq");
}

TEST(MountedDrives, AFullEntryWithoutTerminatorStopsAt260Characters)
{
    MountedDrivesInfo info {};
    info.LetterMask = 1;
    for (auto& c : info.Paths[0])
        c = u'a';
    // A slot holds 260 UTF-16 units (520 bytes), so the offset checked above for Z is 25 × 520 =
    // 13,000 plus the 4 bytes ahead of the first slot.
    EXPECT_EQ(MountedDrivePath(info, 0).size(), 260u);
    // Index 26 lies past Z and reads as empty.
    EXPECT_EQ(MountedDrivePath(info, 26), "");
}
