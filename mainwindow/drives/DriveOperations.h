#pragma once

// Opening and closing drives, as the window's buttons, menus and drops ask for it: the drive
// file to open next, the open-file dialog, the deferred open of a drop, the close actions, and
// the engine binding and volume probe that the opens and closes share. What they set off in the
// areas beside is told through `Notices()`.

#include "mainwindow/drives/DriveCloser.h"
#include "mainwindow/drives/DriveNotices.h"
#include "mainwindow/drives/DriveOpenSteps.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/drives/DriveRoad.h"
#include "mainwindow/drives/RemoteRoad.h"
#include "mainwindow/drives/OpenCloseEngine.h"
#include "mainwindow/drives/VolumeProbe.h"
#include "mainwindow/services/TDelayMount.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace vmq {

class DriveEngine;
class KeyArea;
class MessageDialogs;
class SignatureOffer;
class SlotService;
class WriteConflictCheck;
struct ProgramOptions;

class DriveOperations : public QObject, public DriveRoad, public RemoteRoad {
    Q_OBJECT

public:
    // The opens and closes go to engine, unless openClose is given (a recording one in tests).
    // The dialogs are shown over window, the area's parent; the keys come from `keys`, the slots
    // are filled and freed in `slots`, the filter's rules of a closing drive are taken out.
    DriveOperations(vmq::SlotService& slotService, vmq::KeyArea& keys, vmq::DriveEngine& engine, MessageDialogs& messages,
        const ProgramOptions& options, const ProgramRun& run, DriveCloser::Filter filter, QWidget* window,
        std::shared_ptr<vmq::OpenCloseEngine> openClose, DriveCloser::Pause closePause);
    ~DriveOperations() override;

    // The steps of other areas that an open asks (both may stay unset: no check).
    void SetWriteConflictCheck(WriteConflictCheck& workgroup) { m_workgroup = &workgroup; }
    void SetSignatureOffer(SignatureOffer& offer) { m_offer = &offer; }
    DriveNotices& Notices() { return m_notices; }

    // ---- opening ----
    // The window's road, for every caller: the pre-open steps, then `MountDrive`. Opened also when
    // the offer before opened the drive itself.
    vmq::OpenOutcome OpenDrive(const vmq::MountRequest& request, vmq::PreOpen pre, const Prepare& prepare = {}) override;
    bool MountDrive(const vmq::MountRequest& request);
    // A drive file found on a new medium: opened for writing on the letter chosen in the slot
    // menu, the workgroup and the offer first; it shows as the file to open once they let it through.
    void OpenFoundDriveFile(const std::string& path);
    // An opened drive fills its slot and tells the areas beside.
    void AfterMount(const std::string& letter, const std::string& file, int slot) override;
    // The steps of an open over this area's engine and probe, for the roads that compose them.
    vmq::DriveOpenSteps OpenSteps() override;
    bool IsFileOrDevicePresent(const std::string& path);
    int32_t ProbeVolume(const std::string& path, int64_t& offset);
    // A drive of the new format; an unreadable or old one is told to the user.
    bool ProbeNewFormat(const std::string& path, int64_t& offset);
    bool IsNewFormat(const std::string& path, int64_t& offset);
    static bool IsUncPath(const std::string& path);
    // The drive file the next plain open takes; shown beside the open buttons.
    QString FileToOpen() const { return m_fileToOpen; }
    void SetFileToOpen(const QString& file);
    void btnTraegerdateiClick();
    void lblTraegerdateiClick();
    void OpenDriveFileDialog(const QString& path);
    void OpenDriveWithFileDialog();
    void OpenHistoryEntry(const QString& file, int slot);
    void PostDelayedMount(const vmq::TDelayMount& drive);
    QString ChooseDriveFile(); // empty: none chosen
    // True (and told) when the file is open in a slot already.
    bool ReportAlreadyOpen(const QString& file);
    // The create wizard opens its new drive for itself: the drive tools stay as they are.
    void SetMountForWizard(bool forWizard) { m_mountForWizard = forWizard; }

    // ---- closing ----
    bool UnmountDrive(bool forced) override;
    bool UnmountAllDrives(bool forced);
    // The remote control's closes: a slot's drive (selected first), every drive.
    bool CloseSlot(int slot, bool forced) override;
    bool CloseAll(bool forced) override { return UnmountAllDrives(forced); }
    void UnmountAllDrives();
    void CloseSlotDrive(int index, bool forced = false); // selects the slot and closes its drive
    // The same close for a page that acts on the drive's file: the slot in front stays in front.
    void CloseSlotDriveKeepingSelection(int index);
    // The slot that holds `path` comes to the front, as a click on its button (none: nothing).
    void SelectSlotOf(const std::string& path);
    void acUnmountExecute();
    void acBrutalUnmountExecute();
    void acUnmountAllExecute();
    QAction* UnmountAllAction() const { return acUnmountAll; }

    // ---- the engine ----
    vmq::OpenCloseEngine& OpenCloseEngine();
    vmq::VolumeProbe& VolumeProbe();
    bool HasEngine() const;
    void ForgetProbedVolumes() { m_probe.reset(); }

signals:
    void fileToOpenChanged(const QString& file);

private:
    // An empty letter: the last free one, and read-only as the main page chose.
    void OpenChosenFile(const QString& file, const QString& letter = QString());
    // Opens the file (the workgroup and the certificate checks first) unless it is open, and selects its slot.
    void OpenTheFileToOpen(const QString& file, const QString& letter = QString());
    void HandleDelayedMount();
    DriveCloser closer();

    vmq::SlotService& m_slots;
    vmq::KeyArea& m_keys;
    MessageDialogs& m_messages;
    const ProgramOptions& m_options;
    const ProgramRun& m_run;
    DriveCloser::Filter m_filter;
    QWidget* m_window;
    vmq::DriveEngine& m_driveEngine;
    std::shared_ptr<vmq::OpenCloseEngine> m_engine;
    std::unique_ptr<vmq::VolumeProbe> m_probe;
    DriveCloser::Pause m_closePause;
    DriveNotices m_notices;
    WriteConflictCheck* m_workgroup = nullptr;
    SignatureOffer* m_offer = nullptr;
    vmq::TDelayMount m_delayMount;
    QString m_fileToOpen;
    QString m_openDialogFolder;
    bool m_mountForWizard = false;
    QAction* acUnmount = nullptr;
    QAction* acBrutalUnmount = nullptr;
    QAction* acUnmountAll = nullptr;
};

} // namespace vmq
