// The window as the host of one running instance (InstanceArea), and the start-up steps that
// reach it: the hand-over of a second start, the receiver, the own command line, the companion's
// notice; and what the elevated restart does in the other areas.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/upkeep/UpkeepArea.h"

#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/frame/SystemTray.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/instance/InstanceRules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

QString settingsFileName()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return (name.isEmpty() ? QStringLiteral("VMQuor8") : name) + ".ini";
}

} // namespace

class Tfmmain::Hosts::Instance : public vmq::InstanceHost {
public:
    explicit Instance(Tfmmain& window)
        : w(window)
    {
    }
    // The lock stays on: the password only lets this message through.
    bool UnlockedForMessage() override { return w.m_events->CheckApplicationLock(true); }
    void BringToFront() override
    {
        w.m_tray->RestoreMainWindow();
        SetMainWindowTopmost(true);
        SetMainWindowTopmost(false);
    }
    vmq::KeyMaterial& Keys() override { return w.m_keys->Material(); }
    vmq::OpenOutcome OpenDrive(const vmq::MountRequest& request, vmq::PreOpen pre) override
    {
        return w.m_drives->OpenDrive(request, pre);
    }
    bool IsLetterFree(char letter) override { return w.m_slots->IsLetterFree(letter); }
    void CloseSlotForced(int slot) override
    {
        w.m_slots->SetSelectedSlot(slot);
        w.m_drives->UnmountDrive(true);
    }
    void CloseAllForced() override { w.m_drives->UnmountAllDrives(true); }
    bool SilentClose() override { return w.FSilentClose; }
    void SetSilentClose(bool silent) override { w.FSilentClose = silent; }
    void KeepHidden() override
    {
        if (w.FStart.InStartup)
            w.FStart.Hidden = true;
    }
    void EndProgram() override
    {
        if (w.FStart.InStartup) {
            w.FStart.Aborted = true;
            w.FStart.FinishedEarly = true;
        } else {
            QTimer::singleShot(0, &w, [window = &w] { window->close(); });
        }
    }

    bool IsAdministrator() override { return w.FIsAdministrator; }
    void SaveAll() override { (void)w.SaveAll(); } // a failed save was told; the restart goes on
    vmq::NamedMutex& InstanceMutex() override { return w.FInstanceMutex; }
    void CloseForHandOver() override
    {
        w.FElevatedHandOver = true;
        w.FSessionEnding = true;
        w.close();
    }
    void StartCreateWizard() override { w.m_wizard->btnNeuesLaufwerkClick(); }
    void StartPartitionWizard(bool fat) override
    {
        if (fat)
            w.m_wizard->SetFatInsteadOfNtfs(true);
        w.m_wizard->btnNeuesLaufwerkClick();
        w.m_wizard->btnForwardClick();
        w.m_wizard->btnTargetPartitionClick();
    }
    void ShowPartitionTools() override
    {
        w.m_nav->ShowPage(Page::Tools);
        w.m_tools->ShowToolsTab("Partitionen");
    }
    void ShowSettingsPage() override { w.m_nav->ShowPage(Page::Settings); }
    void InvertOverwriteNT() override { w.m_options->InvertOverwriteNT(); }
    void SwitchFilterModule(bool activate) override
    {
        if (activate)
            w.m_driveTools->ActivateFilterModule();
        else
            w.m_driveTools->RemoveFilterModule();
    }
    void DoUpdate() override { w.m_upkeep->DoUpdate(); }
    void SwitchAesNi() override { w.m_options->btnUseAESNiClick(); }

private:
    // Sets or clears the window's topmost state without moving or sizing it.
    void SetMainWindowTopmost(bool topmost)
    {
        if (w.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
            return;
        // Changing the flag re-creates the native window: place and size stay as they were.
        const QRect place = w.geometry();
        const bool visible = w.isVisible();
        w.setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        w.setGeometry(place);
        if (visible)
            w.show();
    }

    Tfmmain& w;
};

vmq::InstanceArea& Tfmmain::Instance()
{
    if (!m_instance) {
        m_hosts->instance = std::make_shared<Hosts::Instance>(*this);
        m_instance = std::make_unique<vmq::InstanceArea>(*m_hosts->instance, *m_messages, m_slots->Slots());
    }
    return *m_instance;
}

bool Tfmmain::HandOverToRunningInstance()
{
    // The settings are not open yet: the key is read from the file itself.
    const auto key = [this] {
        return vmq::IniFile(FDataFolder + settingsFileName())
            .readString("Settings", "InstanceKey", vmq::kDefaultInstanceKey)
            .toStdString();
    };
    std::string refused;
    const vmq::SecondStart role = vmq::ForwardToRunningInstance(FInstanceMutex, vmq::OwnArguments(), key, &refused);
    if (role == vmq::SecondStart::First)
        return false;
    if (role == vmq::SecondStart::NotHandedOver)
        Messages().ShowErrorMessage(vmq::HandOverRefusedText(refused));
    // A line nobody took ends the start without a message, but not as done.
    FStart.FinishedEarly = role != vmq::SecondStart::NotTaken;
    return true;
}

void Tfmmain::ActivateMailslotReceiver()
{
    vmq::InstanceArea& instance = Instance();
    instance.SetMessageKey(FSettings->readString("Settings", "InstanceKey", vmq::kDefaultInstanceKey).toStdString());
    (void)instance.ActivateReceiver();
}

void Tfmmain::RunCommandLine()
{
    // The own start's arguments as the system handed them: a name is never split into switches.
    vmq::SetStoredArguments(FServices.arguments.empty() ? vmq::OwnArguments() : FServices.arguments);
    (void)Instance().ProcessCommandLine(false);
}

void Tfmmain::NotifyCompanionDriveGoes(const std::string& letter)
{
    Instance().NotifyCompanionBeforeUnmount(letter, FServices.companionPause ? FServices.companionPause : [](int ms) {
        QThread::msleep(static_cast<unsigned long>(ms));
    });
}
