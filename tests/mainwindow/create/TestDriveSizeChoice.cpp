/*
 * Checks how TDriveSizeChoice turns free space, engine limits, an existing file or a partition
 * into a largest size, a proposed size, the percent label, slider and spin values, and the colours
 * of the preset size buttons. Each test sets the fake source's free bytes, limit and files, then
 * calls SetKind, SetTarget and MeasureAvailableSize before reading the results. The last test
 * writes a size definition file to see which of its sections and values replace the preset
 * buttons.
 */
#include "mainwindow/create/DriveSizeChoice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

using namespace vmq;

namespace {

// 2^30 bytes; kMB comes from the class itself, so megabyte figures match its own arithmetic.
constexpr int64_t kGB = int64_t(1) << 30;
constexpr int64_t kMB = TDriveSizeChoice::kMB;

// One drive "E" holding the folder "/e"; files and limits as the test sets them.
struct FakeSizeSource : IDriveSizeSource {
    int64_t freeBytes = 3 * kGB;
    // 2^40 KB is far above any free space used here, so the engine limit only binds in the case
    // that lowers it.
    int64_t engineLimitKB = int64_t(1) << 40;
    std::map<std::string, int64_t> files;
    // Records which drive letter the choice asked the engine about, so a test can check the folder
    // was mapped to its letter.
    char askedLetter = 0;

    int64_t MaxVolumeSizeInKByte(char letter) override
    {
        askedLetter = letter;
        return engineLimitKB;
    }
    // Any folder beginning with "/e" lies on drive E; every other folder gets no letter (0).
    char LetterOfFolder(const std::string& folder) override { return folder.rfind("/e", 0) == 0 ? 'E' : 0; }
    int64_t FreeBytes(char) override { return freeBytes; }
    bool FolderExists(const std::string& folder) override { return folder == "/e"; }
    int64_t FileSize(const std::string& path) override
    {
        auto it = files.find(path);
        // -1 means no such file, so the target counts as a new file; paths listed in files act as
        // existing drive files.
        return it == files.end() ? -1 : it->second;
    }
};

struct DriveSizeTest : testing::Test {
    FakeSizeSource source;
    // 2048 GB is the upper bound handed to the choice; 2097152 MB in the last test is exactly this
    // bound.
    TDriveSizeChoice choice{source, 2048 * kGB};
};

} // namespace

TEST_F(DriveSizeTest, ThreeGigabytesFreeProposesHalfAndColoursTheButtons)
{
    choice.SetTarget("/e/neu.vmq");
    ASSERT_TRUE(choice.MeasureAvailableSize());
    EXPECT_EQ(source.askedLetter, 'E');
    EXPECT_EQ(choice.Groesze(), 3 * kGB);
    // Half of the 3 GB measured, that is 1536 MB, which the label shows as 1 GB 512 MB.
    EXPECT_EQ(choice.TargetSize(), 3 * kGB / 2);
    EXPECT_EQ(choice.PercentLabel(), "Auswahl: 1 GB 512 MB entspricht ca. <b>50 %</b>");
    EXPECT_EQ(choice.MaximumMB(), 3072);
    // 3072 MB / 5 = 614.4, truncated to 614.
    EXPECT_EQ(choice.TrackBarStep(), 614);
    EXPECT_EQ(choice.SpinValueMB(), 1536);
    // The 4 GB button lies above the 3072 MB maximum yet is marked Largest; the buttons after it
    // are TooLarge.
    const uint32_t expected[10] = {TDriveSizeChoice::Fits,     TDriveSizeChoice::Fits,     TDriveSizeChoice::Fits,
                                   TDriveSizeChoice::Largest,  TDriveSizeChoice::TooLarge, TDriveSizeChoice::TooLarge,
                                   TDriveSizeChoice::TooLarge, TDriveSizeChoice::TooLarge, TDriveSizeChoice::TooLarge,
                                   TDriveSizeChoice::TooLarge};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(choice.Buttons()[i].Colour, expected[i]) << choice.Buttons()[i].Caption.toStdString();

    choice.ClickSizeButton(2); // "CD 700" fits
    EXPECT_EQ(choice.TargetSize(), 700 * kMB);
    choice.ClickSizeButton(3); // "4 GB": the largest possible size
    EXPECT_EQ(choice.TargetSize(), 3072 * kMB);
    choice.ClickSizeButton(4); // too large: nothing
    EXPECT_EQ(choice.TargetSize(), 3072 * kMB);
    // The fraction is dropped: 99.7 gives 99 MB.
    choice.TrackBarMoved(99.7);
    EXPECT_EQ(choice.TargetSize(), 99 * kMB);
    // 1 MB is raised to 5 MB, the smallest size taken from the spin box.
    choice.SpinChanged(1);
    EXPECT_EQ(choice.TargetSize(), 5 * kMB);
}

TEST_F(DriveSizeTest, LimitsOfTheKinds)
{
    const struct {
        TDriveSizeChoice::Kind kind;
        int64_t freeBytes, engineLimitKB, expected;
    } cases[] = {
        {TDriveSizeChoice::Kind::Portable, 10 * kGB, int64_t(1) << 40, 4 * kGB - (3 * kMB + 10485760)},
        {TDriveSizeChoice::Kind::Cloud, 10 * kGB, int64_t(1) << 40, kGB},
        {TDriveSizeChoice::Kind::Normal, 10 * kGB, 2 * 1024 * 1024, 2 * kGB}, // the engine's limit
        {TDriveSizeChoice::Kind::Normal, kMB - 1, int64_t(1) << 40, 0},        // below 1 MB: nothing
    };
    for (const auto& c : cases) {
        source.freeBytes = c.freeBytes;
        source.engineLimitKB = c.engineLimitKB;
        choice.SetKind(c.kind);
        choice.SetLauncherSize(3 * kMB);
        choice.SetTarget("/e/neu.vmq");
        // MeasureAvailableSize answers true only when a size above zero results.
        EXPECT_EQ(choice.MeasureAvailableSize(), c.expected > 0);
        EXPECT_EQ(choice.Groesze(), c.expected);
    }
    choice.SetTarget("/nirgends/neu.vmq"); // a folder that does not exist
    EXPECT_FALSE(choice.MeasureAvailableSize());
    // After a failed measurement the label has an empty size text and 0 %.
    EXPECT_EQ(choice.PercentLabel(), "Auswahl:  entspricht ca. <b>0 %</b>");
}

TEST_F(DriveSizeTest, ExistingDriveFileGivesExactlyItsSize)
{
    const int64_t size = 100 * kMB + 4096;
    source.files["/e/alt.vmq"] = size;
    choice.SetTarget("/e/alt.vmq");
    ASSERT_TRUE(choice.MeasureAvailableSize());
    // For an existing drive file its exact size, not the free space, is both the largest and the
    // proposed size.
    EXPECT_EQ(choice.Groesze(), size);
    EXPECT_EQ(choice.TargetSize(), size);
    EXPECT_EQ(choice.PercentLabel(), "Auswahl: 100 MB 4 KB entspricht ca. <b>100 %</b>");
    choice.SpinChanged(200);
    // 200 MB lies above 100 MB 4 KB and falls back to the whole 100 MB.
    EXPECT_EQ(choice.TargetSize(), 100 * kMB);

    choice.SetKind(TDriveSizeChoice::Kind::Hidden); // a hidden compartment in it: three quarters
    choice.SetGroesze(400 * kMB);
    // Three quarters of 400 MB is 300 MB.
    EXPECT_EQ(choice.TargetSize(), 300 * kMB);
}

TEST_F(DriveSizeTest, PartitionProposesItsSize)
{
    choice.SetKind(TDriveSizeChoice::Kind::Partition);
    choice.SetPartitionSize(8 * kGB);
    ASSERT_TRUE(choice.MeasureAvailableSize());
    // The partition's 8 GB is proposed as is, although only 3 GB are free on E.
    EXPECT_EQ(choice.TargetSize(), 8 * kGB);
}

TEST_F(DriveSizeTest, SizeDefinitionFileOverridesButtons)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Sizedefinition.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[1]\nCaption=Klein\nMegabytes=20\n"
               "[2]\nMegabytes=5\n"           // too small: the tag stays, no caption: it stays
               "[4]\nCaption=Nie\nMegabytes=64\n" // behind a missing section: not read
               );
    file.close();
    choice.LoadSizeDefinition(ini);
    EXPECT_EQ(choice.Buttons()[0].Caption, "Klein");
    EXPECT_EQ(choice.Buttons()[0].Megabytes, 20);
    EXPECT_EQ(choice.Buttons()[1].Caption, "50 MB");
    EXPECT_EQ(choice.Buttons()[1].Megabytes, 50);
    EXPECT_EQ(choice.Buttons()[3].Caption, "4 GB");

    const struct {
        const char* value;
        int64_t expected;
    } values[] = {{"6", 6}, {"2097152", 10}, {"2097151", 2097151}, {"viel", 10}};
    for (const auto& v : values) {
        QTemporaryDir d;
        QFile f(d.filePath("Sizedefinition.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[1]\nMegabytes=") + v.value + "\n");
        f.close();
        TDriveSizeChoice fresh(source, 2048 * kGB);
        fresh.LoadSizeDefinition(f.fileName());
        EXPECT_EQ(fresh.Buttons()[0].Megabytes, v.expected) << v.value;
    }
}
