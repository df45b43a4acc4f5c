#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace vmq {
class KeyMaterial;
class SessionKeys;
}

// What the window knows and the create wizard reads when it needs it.
struct CreateWizardContext {
    bool CreateAsNtfs = false; // the option "CreateAsNTFS"
    bool Administrator = false;
    bool CardSupport = false;
    bool TokenSupport = false;
    bool LauncherPresent = false;
    QString LauncherPath, LauncherFolder, DesktopFolder, ProgramFolder;
    QStringList CloudFolders; // the detected sync folders, by service
    int64_t LargestDriveSize = 0;
};

// What the create wizard needs from the main window: its keys, its slots, its pages and the
// favourites. The window implements it; the wizard owns nothing of it.
class QPushButton;
class QWidget;

class CreateWizardHost {
public:
    virtual ~CreateWizardHost() = default;

    virtual CreateWizardContext WizardContext() = 0;
    // The new key lives in the window's CurrentKey; the outer password uses the same pad.
    virtual vmq::KeyMaterial& Keys() = 0;
    virtual vmq::SessionKeys& Session() = 0;

    // Obtaining a key into CurrentKey; false: cancelled or no key.
    virtual bool GetPassword(int kind, bool retry, const QString& prompt) = 0;
    virtual bool GetKeyDisk(bool readExisting) = 0;
    virtual bool GetTokenKey(int mode) = 0;
    virtual bool GetCardKey(bool readExisting) = 0;

    // Drives and slots.
    virtual int32_t ProbeVolume(const std::string& path, int64_t& offset) = 0;
    virtual bool ProbeNewFormat(const std::string& path, int64_t& offset) = 0; // shows its own error
    virtual void ForgetProbedVolumes() = 0; // after a creation what was probed is out of date
    virtual bool IsFileOrDevicePresent(const std::string& path) = 0;
    virtual bool IsDriveOpen(const std::string& path, QString& letter) = 0; // open in a slot or the engine, under that letter
    // Open as a drive anywhere, also without a letter known here (for writing in another engine).
    virtual bool IsOpenAsDrive(const std::string& path)
    {
        QString letter;
        return IsDriveOpen(path, letter);
    }
    virtual QString LastFreeLetter() = 0;
    virtual bool IsNetworkLetterInUse(char letter) = 0;
    // Opens an existing drive with CurrentKey only to measure it (no after-open rules), closes it
    // again; false when it did not open.
    virtual bool MeasureOuterDrive(const std::string& path, int64_t& freeBytes, QString& fileSystem) = 0;

    // Pages, file manager, elevated restart.
    virtual void ShowPage(int page) = 0;
    virtual void ReturnToPreviousPage() = 0; // the page shown before the wizard, home for the wizard itself
    virtual int HomeWizardMode() = 0; // the home page's choice of kind: 1 normal, 2 portable, 3 cloud
    virtual bool OpenInFileManager(const QString& folder) = 0;
    virtual void RestartElevatedForWizard(const QString& action) = 0;
    virtual void ChooseTargetPartition() = 0;
    virtual bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) = 0; // the selector, whose choice comes back to TakeTargetPartition

    // The new drive after the wizard: offered as the drive file to open, then opened or defined
    // as a favourite.
    virtual bool FavouritePlaceFree() = 0;
    virtual void OfferNewDrive(const QString& path) = 0;
    virtual void OpenOfferedDrive() = 0;
    virtual void DefineOfferedDriveAsFavourite(bool partition) = 0;
};
