// The window as the host of the drive tools: the slots, the options, the messages, the status
// bar's rule panel and the filter module's rights, close and restart.

#include "mainwindow/frame/TfmmainHosts.h"
#include "platform/ProgramLookup.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/frame/DriveStatusBar.h"

#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveToolsHost.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/instance/InstanceArea.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

// The drive tools' view of the window: filter, slots, status bar, options and the instance's
// elevated restart, all read live through the window reference.
class Tfmmain::Hosts::DriveTools : public DriveToolsHost {
public:
    explicit DriveTools(Tfmmain& window) : w(window) { }
    vmq::TVMQFilterEngine* Filter() override { return w.Filter(); }
    // Hands out an editable slot from the shared slot service, so the panel's changes are seen by
    // every area reading that service.
    vmq::TSlotInfo& Slot(int index) override { return w.m_slotService->Edit(index); }
    void PaintSlotLabel(int index) override { w.m_slots->RefreshSlotInfoLabel(index); }
    // Only the file name, without the folder: a program at /opt/app/vmq gives "vmq".
    QString OwnProgramName() override { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }
    void OpenWithShell(const QString& nativePath) override
    {
        // A program starts as it is, without arguments or a shell; anything else opens as the desktop would.
        const bool program = QFileInfo(nativePath).isExecutable();
        // An executable "/opt/app/tool" runs as the command with no arguments; "/home/a/notes.txt"
        // becomes xdg-open with the path as its one argument. A set programStarter replaces the
        // detached start, and neither result is checked.
        const QString command = program ? nativePath : QString("xdg-open");
        const QStringList arguments = program ? QStringList() : QStringList { nativePath };
        if (w.FServices.programStarter)
            w.FServices.programStarter(command, arguments);
        else
            (void)vmq::StartProgramDetached(command, arguments);
    }
    int SelectedSlot() override { return w.m_slots->SelectedSlot(); }
    void ShowRuleStatus(const QString& text, const QString& hint) override
    {
        w.m_driveStatus->ShowRuleStatus(text, hint);
    }
    int QuorFilterTag() override { return w.m_options->QuorFilterTag(); }
    bool IsAdministrator() override { return w.FIsAdministrator; }
    bool OfferElevatedRestart(const QString& action) override { return w.Instance().OfferElevatedRestart(action); }
    bool RestartElevated(const QString& action, bool alreadyElevated) override { return w.Instance().RestartElevated(action, alreadyElevated); }
    bool UnmountAllDrives(bool forced) override { return w.m_drives->UnmountAllDrives(forced); }
    // Uses the general pause service, which Real always sets, not closePause.
    void Pause(int milliseconds) override { w.FServices.pause(milliseconds); }

    Tfmmain& w;
};

void Tfmmain::buildDriveTools(QWidget* parent)
{
    // The host is stored before the panel, which takes a reference to it; m_messages,
    // m_programOptions and m_slots must already exist, and parent owns the new widget.
    m_hosts->driveTools = std::make_unique<Hosts::DriveTools>(*this);
    m_driveTools = new DriveToolsPanel(*m_hosts->driveTools, *m_messages, *m_programOptions, m_slots->Slots(), parent);
}

void Tfmmain::wireDriveTools()
{
    QLabel* statusImage0 = m_driveTools->StatusImage0();
    QLabel* statusImage2 = m_driveTools->StatusImage2();
    // Needs both m_driveTools and m_driveStatus built; the two images start hidden once they are
    // handed to the status bar.
    m_driveStatus->AddStateImages(statusImage0, statusImage2);
    statusImage0->hide();
    statusImage2->hide();
}
