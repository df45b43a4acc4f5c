#pragma once

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace vmq {

// What the size measurement asks of the machine and the engine; the real one goes to the
// engine's GetMaxVolumeSizeInKByteEx and the drive-letter table, tests answer it themselves.
class IDriveSizeSource {
public:
    virtual ~IDriveSizeSource() = default;
    // The engine's limit for a drive on that letter, in KB.
    virtual int64_t MaxVolumeSizeInKByte(char letter) = 0;
    // The letter whose drive holds the folder, 0 when none.
    virtual char LetterOfFolder(const std::string& folder) = 0;
    // Free bytes of the letter's drive, -1 when unknown.
    virtual int64_t FreeBytes(char letter) = 0;
    virtual bool FolderExists(const std::string& folder) = 0;
    // Size of an existing file, -1 when there is none.
    virtual int64_t FileSize(const std::string& path) = 0;
};

// The size step of the create wizard: how large the new drive may be, the ten size buttons and
// the chosen size, in bytes; the form shows what this class holds.
class TDriveSizeChoice {
public:
    static constexpr int64_t kMB = 1048576;
    static constexpr int64_t kCloudLimit = int64_t(1) << 30;
    static constexpr int64_t kPortableBase = int64_t(4) << 30;
    static constexpr int64_t kPortableReserve = 10485760;
    static constexpr int kMinimumMB = 5;

    enum class Kind { Normal, Portable, Cloud, Hidden, Partition };
    // Font colours of a size button (0x00BBGGRR): fits, the first that does not, too large.
    enum ButtonColour : uint32_t { Fits = 0x78ff9c, Largest = 0x78fff8, TooLarge = 0x1600e1 };
    struct SizeButton {
        QString Caption;
        int64_t Megabytes = 0;
        uint32_t Colour = Fits;
    };

    static QString MeasureErrorText() { return QStringLiteral("Fehler beim Versuch verfügbaren Speicherplatz zu ermitteln!"); }

    // `largestDriveSize`: the engine's largest drive, in bytes.
    TDriveSizeChoice(IDriveSizeSource& source, int64_t largestDriveSize);

    void SetKind(Kind kind) { FKind = kind; }
    void SetTarget(const std::string& path) { FTarget = path; }
    void SetPartitionSize(int64_t bytes) { FPartitionSize = bytes; }
    void SetLauncherSize(int64_t bytes) { FLauncherSize = bytes; }

    // Reads "Sizedefinition.ini" (captions and sizes of the buttons) when it exists.
    void LoadSizeDefinition(const QString& iniPath);

    // Measures the available size for the target and writes Groesze; false when nothing can be
    // created there (the wizard then shows MeasureErrorText()).
    bool MeasureAvailableSize();

    void SetGroesze(int64_t value);
    void SetTargetSize(int64_t value);
    int64_t Groesze() const { return FGroesze; }
    int64_t AvailableSize() const { return FAvailable; }
    int64_t TargetSize() const { return FTargetSize; }

    // The size controls: spin edit and track bar in whole MB.
    int MaximumMB() const { return static_cast<int>(FGroesze / kMB); }
    int TrackBarStep() const { return std::max(1, MaximumMB() / 5); }
    int SpinValueMB() const { return static_cast<int>(FTargetSize / kMB); }
    // "Auswahl: %s entspricht ca. <b>%s %s</b>"
    QString PercentLabel() const;
    const std::array<SizeButton, 10>& Buttons() const { return FButtons; }

    // Size handlers.
    void ClickSizeButton(int index);
    // Like the controls, both keep to 5 MB .. the largest size in whole MB.
    void SpinChanged(int megabytes) { SetTargetSize(int64_t(ClampMB(megabytes)) * kMB); }
    void TrackBarMoved(double position) { SpinChanged(static_cast<int>(std::floor(position))); }

private:
    void UpdateSizeControls();
    int ClampMB(int megabytes) const { return std::clamp(megabytes, kMinimumMB, std::max(kMinimumMB, MaximumMB())); }
    bool TargetFileExists() const;

    IDriveSizeSource& FSource;
    int64_t FLargestDriveSize;
    Kind FKind = Kind::Normal;
    std::string FTarget;
    int64_t FPartitionSize = 0;
    int64_t FLauncherSize = 0;
    int64_t FGroesze = 0;
    int64_t FAvailable = 0;
    int64_t FTargetSize = int64_t(kMinimumMB) * kMB;
    std::array<SizeButton, 10> FButtons;
};

// The machine and the engine: GetMaxVolumeSizeInKByteEx through the given function, free space
// and folders from the drive-letter table.
class TSystemDriveSizeSource : public IDriveSizeSource {
public:
    // The engine's largest drive on the letter's file system, in KB; 0 when unknown.
    using MaxSizeFunction = std::function<int64_t(char letter)>;
    explicit TSystemDriveSizeSource(MaxSizeFunction maxSize) : FMaxSize(std::move(maxSize)) {}

    int64_t MaxVolumeSizeInKByte(char letter) override;
    char LetterOfFolder(const std::string& folder) override;
    int64_t FreeBytes(char letter) override;
    bool FolderExists(const std::string& folder) override;
    int64_t FileSize(const std::string& path) override;

private:
    MaxSizeFunction FMaxSize;
};

} // namespace vmq
