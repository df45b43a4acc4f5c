/*
 * Works out how large a new drive may be and which size to preselect, and colours the ten size
 * buttons against that limit. MeasureAvailableSize asks the IDriveSizeSource for one of three
 * sizes: the size of an existing target file, the partition size, or the folder's free space
 * capped by the engine. SetGroesze stores the capped maximum, recolours the buttons and picks the
 * target size. LoadSizeDefinition can replace the built-in captions and sizes from an ini file.
 * The spin, track bar and button handlers then move the target size between 5 MB and the maximum.
 */
#include "mainwindow/create/DriveSizeChoice.h"

#include "core/TextHelpers.h"
#include "platform/DriveLetters.h"
#include "platform/IniFile.h"

#include <QFileInfo>

#include <cmath>
#include <filesystem>

namespace vmq {

namespace {

// Built-in caption and size in MB of one size button. The constructor copies kDefaultButtons in
// array order, so entry i becomes button i.
struct DefaultButton {
    const char* caption;
    int64_t megabytes;
};
constexpr DefaultButton kDefaultButtons[10] = {
    {"10 MB", 10},      {"50 MB", 50},      {"CD 700", 700},    {"4 GB", 4096},      {"DVD 4.7", 4480},
    {"DVD 8.5", 8150},  {"32 GB", 32000},   {"50 GB", 50000},   {"512 GB", 500000},  {"1 TB", 1000000},
};

// Parent folder of a target path. A bare file name gives an empty string, which
// MeasureAvailableSize treats as no folder, so the size comes out as 0.
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

} // namespace

TDriveSizeChoice::TDriveSizeChoice(IDriveSizeSource& source, int64_t largestDriveSize)
    : FSource(source), FLargestDriveSize(largestDriveSize)
{
    for (size_t i = 0; i < FButtons.size(); ++i) {
        FButtons[i].Caption = QString::fromUtf8(kDefaultButtons[i].caption);
        FButtons[i].Megabytes = kDefaultButtons[i].megabytes;
    }
}

void TDriveSizeChoice::LoadSizeDefinition(const QString& iniPath)
{
    if (!QFileInfo::exists(iniPath))
        return;
    IniFile ini(iniPath);
    // Ini sizes are checked in whole MB against the engine's largest drive. For example, a 2 TiB
    // limit gives 2097152, so a Megabytes value must lie in 6..2097151 to replace the default.
    const int64_t largestMB = FLargestDriveSize / kMB;
    for (size_t i = 0; i < FButtons.size(); ++i) {
        // Sections are named "1" to "10" for buttons 0 to 9. Reading stops at the first missing
        // section, so later buttons keep their defaults.
        const QString section = QString::number(i + 1);
        if (!ini.sectionExists(section))
            break;
        if (ini.valueExists(section, QStringLiteral("Caption")))
            FButtons[i].Caption = ini.readString(section, QStringLiteral("Caption"));
        bool ok = false;
        const qint64 mb = ini.readString(section, QStringLiteral("Megabytes")).trimmed().toLongLong(&ok);
        // An unparsable, too small or too large value leaves the button's size unchanged, even
        // when a Caption from the same section has already been taken.
        if (ok && mb >= 6 && mb < largestMB)
            FButtons[i].Megabytes = mb;
    }
    // The sizes may have changed, so the colours are recomputed against the current maximum.
    UpdateSizeControls();
}

bool TDriveSizeChoice::TargetFileExists() const { return !FTarget.empty() && FSource.FileSize(FTarget) >= 0; }

bool TDriveSizeChoice::MeasureAvailableSize()
{
    int64_t size = 0;
    const std::string folder = FolderOf(FTarget);
    // An existing target file is reused in place, except for portable and partition drives, which
    // measure their own limit instead.
    if (FKind != Kind::Portable && FKind != Kind::Partition && TargetFileExists()) {
        // Overwriting: the new drive takes exactly the old file's place.
        size = FSource.FileSize(FTarget);
    } else if (FKind == Kind::Partition) {
        size = FPartitionSize;
    } else if (!folder.empty() && FSource.FolderExists(folder)) {
        const char letter = FSource.LetterOfFolder(folder);
        // A folder with no letter, or free space that cannot be read, gives -1. The check below
        // then turns that into 0.
        size = letter ? FSource.FreeBytes(letter) : -1;
        if (letter) {
            // The engine limit arrives in KB. A limit of 0 from the source makes the result 0, so
            // nothing can be created there.
            const int64_t engineLimit = FSource.MaxVolumeSizeInKByte(letter) * 1024;
            size = std::min(size, engineLimit);
        }
        if (FKind == Kind::Portable)
            size = std::min(size, kPortableBase - (FLauncherSize + kPortableReserve));
        if (FKind == Kind::Cloud)
            size = std::min(size, kCloudLimit);
    }
    // Anything under 1 MiB, including the -1 of an unknown size, counts as no room and makes the
    // method return false.
    if (size < kMB)
        size = 0;
    SetGroesze(size);
    return size > 0;
}

void TDriveSizeChoice::SetGroesze(int64_t value)
{
    // FGroesze, capped at the engine's largest drive, feeds MaximumMB and the buttons. FAvailable
    // keeps the uncapped figure for PercentLabel.
    FGroesze = std::min(value, FLargestDriveSize);
    FAvailable = value;
    UpdateSizeControls();
    // Preselection rules: a partition takes its whole size. Otherwise, when half the room exceeds
    // the largest drive, the largest drive is chosen. A new file gets half the room, and an
    // existing file is overwritten whole, or three quarters of it for a hidden drive. For example,
    // 10 GiB free for a new file selects 5 GiB.
    if (FKind == Kind::Partition)
        SetTargetSize(FPartitionSize);
    else if (value / 2 > FLargestDriveSize)
        SetTargetSize(FLargestDriveSize);
    else if (!TargetFileExists())
        SetTargetSize(value / 2);
    else if (FKind == Kind::Hidden)
        SetTargetSize(value / 4 * 3);
    else
        SetTargetSize(value);
}

void TDriveSizeChoice::UpdateSizeControls()
{
    const int64_t maximum = MaximumMB();
    bool largestGiven = false;
    for (SizeButton& b : FButtons) {
        // Colours follow array order, not size. Every button below the maximum fits, the first one
        // at or above it is Largest, and all later ones are TooLarge. With a 4000 MB maximum and
        // the defaults, 10, 50 and 700 fit, 4096 is Largest and the rest are too large.
        if (b.Megabytes < maximum) {
            b.Colour = Fits;
        } else {
            b.Colour = largestGiven ? TooLarge : Largest;
            largestGiven = true;
        }
    }
}

void TDriveSizeChoice::SetTargetSize(int64_t value) { FTargetSize = value; }

QString TDriveSizeChoice::PercentLabel() const
{
    // Halves go to the even neighbour (the default rounding mode).
    const long long percent =
        FAvailable == 0 ? 0 : std::llrint(static_cast<long double>(FTargetSize) * 100 / FAvailable);
    return QStringLiteral("Auswahl: %1 entspricht ca. <b>%2 %3</b>")
        .arg(QString::fromStdString(ByteCountToText(bclGerman, true, FTargetSize)))
        .arg(percent)
        .arg(QStringLiteral("%"));
}

void TDriveSizeChoice::ClickSizeButton(int index)
{
    // Indexes outside the ten buttons are ignored.
    if (index < 0 || index >= static_cast<int>(FButtons.size()))
        return;
    const SizeButton& b = FButtons[static_cast<size_t>(index)];
    // A fitting button selects its own size, the Largest one selects the maximum, and a too-large
    // button does nothing. SpinChanged still clamps the value to 5 MB .. MaximumMB.
    if (b.Colour == Fits)
        SpinChanged(static_cast<int>(b.Megabytes));
    else if (b.Colour == Largest)
        SpinChanged(MaximumMB());
}

int64_t TSystemDriveSizeSource::MaxVolumeSizeInKByte(char letter)
{
    // Without a limit function the limit is 0, which makes MeasureAvailableSize report no room.
    return FMaxSize ? FMaxSize(letter) : 0;
}

char TSystemDriveSizeSource::LetterOfFolder(const std::string& folder) { return DriveLetters::letterOfPath(folder); }

int64_t TSystemDriveSizeSource::FreeBytes(char letter)
{
    int64_t total = 0, freeBytes = -1;
    // Only the free byte count is passed on, and a failed query gives -1.
    return DriveLetters::diskSpace(letter, &total, &freeBytes) ? freeBytes : -1;
}

bool TSystemDriveSizeSource::FolderExists(const std::string& folder)
{
    std::error_code ec;
    // The error_code overload reports failures as false instead of throwing.
    return std::filesystem::is_directory(folder, ec);
}

int64_t TSystemDriveSizeSource::FileSize(const std::string& path)
{
    std::error_code ec;
    // Directories, missing paths and errors all give -1, the interface's answer for no file.
    if (!std::filesystem::is_regular_file(path, ec))
        return -1;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

} // namespace vmq
