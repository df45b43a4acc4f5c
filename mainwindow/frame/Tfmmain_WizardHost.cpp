// The main window as the create wizard's host.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/cards/CardArea.h"

#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/services/DriveChecks.h"
#include "core/DiskInfo.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "platform/DriveLetters.h"
#include "platform/FailureLog.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/services/ProgramSettings.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

// Gives the create wizard a snapshot of the window's state, the key prompts, the volume probes,
// the open-drive checks, page changes and the offer of the new drive, forwarding each call to the
// area that owns it.
class Tfmmain::Hosts::Wizard : public CreateWizardHost {
public:
    explicit Wizard(Tfmmain& window) : w(window) { }

    CreateWizardContext WizardContext() override
    {
        // The values are copied at call time, so a context already taken does not see later
        // changes in the window.
        CreateWizardContext c;
        c.CreateAsNtfs = w.Options().CreateAsNTFS;
        c.Administrator = w.FIsAdministrator;
        c.CardSupport = w.m_cardArea->Support();
        c.TokenSupport = w.m_tokens->Support();
        c.LauncherPresent = w.FLauncherPresent;
        c.LauncherPath = w.FLauncherPath;
        c.LauncherFolder = w.FLauncherFolder;
        c.DesktopFolder = w.FDesktopFolder;
        c.ProgramFolder = w.FProgramFolder;
        c.CloudFolders = w.m_slots->CloudFolders();
        c.LargestDriveSize = w.FLargestDriveSize;
        return c;
    }
    vmq::KeyMaterial& Keys() override { return w.m_keys->Material(); }
    vmq::SessionKeys& Session() override { return w.m_keys->Session(); }

    bool GetPassword(int kind, bool retry, const QString& prompt) override { return w.m_keys->GetPassword(kind, retry, prompt); }
    bool GetKeyDisk(bool readExisting) override { return w.m_keys->GetKeyDisk(readExisting); }
    bool GetTokenKey(int mode) override { return w.m_tokens->ReadTokenKey(mode); }
    bool GetCardKey(bool readExisting) override { return w.m_cardArea->ReadCardKey(readExisting); }

    int32_t ProbeVolume(const std::string& path, int64_t& offset) override { return w.m_drives->ProbeVolume(path, offset); }
    bool ProbeNewFormat(const std::string& path, int64_t& offset) override { return w.m_drives->ProbeNewFormat(path, offset); }
    void ForgetProbedVolumes() override { w.m_drives->ForgetProbedVolumes(); }
    bool IsFileOrDevicePresent(const std::string& path) override { return w.m_drives->IsFileOrDevicePresent(path); }
    bool IsDriveOpen(const std::string& path, QString& letter) override
    {
        // An empty letter from LetterOf means the path is not open as a drive; letter is written
        // only when it is open.
        const std::string open = w.m_openDrives->LetterOf(path);
        if (open.empty())
            return false;
        letter = QString::fromStdString(open);
        return true;
    }
    bool IsOpenAsDrive(const std::string& path) override { return w.m_openDrives->IsOpen(path); }
    QString LastFreeLetter() override { return w.m_slots->LastFreeLetter(); }
    bool IsNetworkLetterInUse(char letter) override { return vmq::IsNetworkLetterInUse(letter); }
    bool MeasureOuterDrive(const std::string& path, int64_t& freeBytes, QString& fileSystem) override;

    void ShowPage(int page) override { w.m_nav->ShowPage(Page(page)); }
    void ReturnToPreviousPage() override
    {
        const Page before = w.m_nav->PreviousPage();
        // Going back to the create page would leave the wizard on screen, so Home takes its place;
        // the previous page is then forgotten so a second return does not repeat the jump.
        w.m_nav->ShowPage(before == Page::Create ? Page::Home : before);
        w.m_nav->ForgetPreviousPage();
    }
    int HomeWizardMode() override { return w.m_nav->StartWizardChoice(); }
    bool OpenInFileManager(const QString& folder) override { return w.m_links->OpenInFileManager(folder); }
    void RestartElevatedForWizard(const QString& action) override
    {
        // The restarted program repeats the wizard's action.
        w.Instance().RestartElevated(action, false);
    }
    void ChooseTargetPartition() override { w.m_partitions->ChooseTargetPartition(); }
    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) override
    {
        return w.m_partitions->ChooseDriveFileForPage(field, button, reason);
    }

    bool FavouritePlaceFree() override { return w.m_favourites->FavouritePlaceFree(); }
    // The new drive's path is kept as the file to open, and OpenOfferedDrive and
    // DefineOfferedDriveAsFavourite both act on it later.
    void OfferNewDrive(const QString& path) override { w.m_drives->SetFileToOpen(path); }
    void OpenOfferedDrive() override { w.m_drives->lblTraegerdateiClick(); }
    void DefineOfferedDriveAsFavourite(bool partition) override
    {
        // The definition of the new drive as a favourite starts in the first free place.
        w.m_favourites->DefineNewDrive(w.m_drives->FileToOpen(), partition);
    }

private:
    Tfmmain& w;
};

// Opens the drive briefly on the next open letter, reads its free space and file system, then
// closes it again; true only when the drive reached a slot.
bool Tfmmain::Hosts::Wizard::MeasureOuterDrive(const std::string& path, int64_t& freeBytes, QString& fileSystem)
{
    // No redirection, access rules or autostart for a drive opened only to be measured.
    const QString letter = w.m_slots->NextOpenLetter();
    bool opened = false;
    // Wizard mount mode is switched on for the measuring, and it is switched off again after both
    // a normal run and an exception.
    w.m_drives->SetMountForWizard(true);
    try {
        vmq::MountRequest request;
        request.kind = 1;
        request.useArguments = true;
        request.file = path;
        request.letter = letter.toStdString();
        w.m_drives->MountDrive(request);
        // Whether the mount worked is read from the slot table: the path must now be held by a
        // slot.
        const int slot = w.m_slots->Slots().SlotIndexOfPath(path);
        if (slot >= 0) {
            opened = true;
            // An empty letter gives letter 0 to the space and disk queries.
            const char l = w.m_slots->Slots()[slot].Letter.empty() ? 0 : w.m_slots->Slots()[slot].Letter[0];
            int64_t total = 0;
            if (!vmq::DriveLetters::diskSpace(l, &total, &freeBytes))
                freeBytes = -1;
            vmq::TDiskInfo disk;
            disk.SelectDisk(l);
            fileSystem = QString::fromStdString(disk.FileSystem());
            // The slot is selected because UnmountDrive closes the selected slot; false asks for a
            // close that is not forced.
            w.m_slots->SelectSlot(slot);
            w.m_drives->UnmountDrive(false);
        }
    } catch (...) {
        // Any exception is logged and counts as not opened, even when the mount had already
        // worked.
        vmq::LogCaughtException("Laufwerk für das Geheimfach ausmessen");
        opened = false;
    }
    w.m_drives->SetMountForWizard(false);
    return opened;
}

void Tfmmain::buildCreateWizard()
{
    m_hosts->wizard = std::make_unique<Hosts::Wizard>(*this);
    m_wizard = new CreateWizard(*m_engine, *m_hosts->wizard, *m_messages);
    // The wizard's cloud display switches the navigation into cloud mode, the navigation's create
    // button starts a new drive in the wizard, and drops on that button go to the wizard.
    connect(m_wizard, &CreateWizard::cloudServicesShown, m_nav, &Navigation::ShowCloudMode);
    connect(m_nav, &Navigation::createClicked, m_wizard, &CreateWizard::btnNeuesLaufwerkClick);
    m_wizard->AcceptDropsOn(m_nav->CreateButton());
}

