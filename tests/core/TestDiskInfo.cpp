/*
 * Tests TDiskInfo, which selects a drive letter and reports its label, file system, serial and
 * sizes, against a temporary system root where letters can be linked to folders. It also tests the
 * conversion of volume ids to 32-bit serials and their text form.
 */
#include "core/DiskInfo.h"

#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace vmq;

TEST(TDiskInfo, SelectDiskTakesOnlyLetters)
{
    vmqtest::TempSystemRoot root;
    TDiskInfo info;
    EXPECT_EQ(info.Disk(), 'C');
    // Letters are stored upper-case; a non-letter is ignored and the previous letter stays.
    info.SelectDisk('g');
    EXPECT_EQ(info.Disk(), 'G');
    info.SelectDisk('1');
    EXPECT_EQ(info.Disk(), 'G');
}

TEST(TDiskInfo, ALetterWithoutMediumLeavesEverythingEmpty)
{
    vmqtest::TempSystemRoot root;
    TDiskInfo info;
    info.SelectDisk('Q');
    EXPECT_EQ(info.Disk(), 'Q');
    EXPECT_TRUE(info.VolumeLabel().empty());
    EXPECT_TRUE(info.FileSystem().empty());
    EXPECT_TRUE(info.SerialNumberStr().empty());
    EXPECT_EQ(info.SerialNumber(), 0);
    EXPECT_EQ(info.DiskSize(), 0);
    EXPECT_EQ(info.DiskFree(), 0);
    EXPECT_EQ(DriveTypeOfLetter('Q'), dtNoDrive);
}

TEST(TDiskInfo, ALinkedLetterDescribesItsVolume)
{
    vmqtest::TempSystemRoot root;
    const std::string folder = root.sub("volume");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // Links the letter E to a folder, so the letter has a real volume behind it.
    ASSERT_TRUE(DriveLetters::assign('E', folder));
    TDiskInfo info;
    info.SelectDisk('e');
    EXPECT_GT(info.DiskSize(), 0);
    EXPECT_GE(info.DiskSize(), info.DiskFree());
    EXPECT_FALSE(info.FileSystem().empty());
    EXPECT_NE(info.DriveType(), dtUnknown);
    EXPECT_EQ(DriveTypeOfLetter('E'), info.DriveType());
}

TEST(TDiskInfo, SerialNumbersFromVolumeIds)
{
    // A FAT id is read with the dash dropped, a 16-digit NTFS id keeps its last eight digits and a
    // UUID its first eight; empty or non-hex text gives 0.
    const std::pair<std::string, uint32_t> cases[] = {
        { "ABCD-1234", 0xABCD1234u }, // FAT
        { "0123456789ABCDEF", 0x89ABCDEFu }, // NTFS: the low 32 bits
        { "3e6be9de-8139-11d1-9106-a43f08d823a6", 0x3E6BE9DEu }, // ext4
        { "", 0u },
        { "xyz", 0u },
    };
    for (const auto& [uuid, serial] : cases)
        EXPECT_EQ(TDiskInfo::SerialFromUuid(uuid), serial) << uuid;
    // The text form is eight upper-case hex digits with leading zeros, split by a dash after the
    // fourth.
    EXPECT_EQ(TDiskInfo::SerialText(0xABCD1234u), "ABCD-1234");
    EXPECT_EQ(TDiskInfo::SerialText(0x00000A0Bu), "0000-0A0B");
}
