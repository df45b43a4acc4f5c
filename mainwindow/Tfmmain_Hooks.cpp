// Steps of start-up, slots and end that belong to other areas of the main window. Each is
// called at its place in the sequence; the area that owns a step moves it into its own file
// and gives it its behaviour. Until then a step does nothing, or the least that keeps the
// window consistent (noted at the step).

#include "mainwindow/Tfmmain.h"

#include "platform/IniFile.h"

#include <QLabel>
#include <QPushButton>

void Tfmmain::StartInputHooks()
{
    // Idle detection and typed trigger words; hooks active stays false until they exist.
    FHooksActive = false;
}

void Tfmmain::StopInputHooks() { }
void Tfmmain::SetupSmartCardSupport() { FCardSupport = false; }
bool Tfmmain::HandOverToRunningInstance() { return false; }
void Tfmmain::DetectCloudFolders() { FCloudFolders.clear(); }
void Tfmmain::ActivateMailslotReceiver() { }

void Tfmmain::SetupTokenSupport() { FTokenSupport = false; }
void Tfmmain::RememberCurrentDriveLetters() { }
void Tfmmain::RunCommandLine() { }
void Tfmmain::RegisterInApplicationList() { }
void Tfmmain::SetupHelpFile() { }
void Tfmmain::StartSelfTestAnimations() { FSelfTestAnimationsStarted = true; }
void Tfmmain::StopSelfTestThreads() { }
void Tfmmain::StopRemoteControlServers() { }
bool Tfmmain::CheckNewVersion() { return false; }
void Tfmmain::RunElevatedAction(const QString& action) { Q_UNUSED(action); }
void Tfmmain::FreeCertificates() { }
void Tfmmain::CloseTokenLibrary() { }
void Tfmmain::UnregisterHotKeys() { }
void Tfmmain::DisconnectCard() { }

void Tfmmain::RefreshSlotInfoLabel(int index)
{
    // The slot's info line: letter, label and path of an open drive, the call to action of a free one.
    const vmq::TSlotInfo& slot = FSlots[index];
    if (slot.IsFree()) {
        hlbInfos[index]->setText(QString("<span style=\"color:#808080\">%1</span>").arg(vmq::TSlotInfo::FreePath));
        return;
    }
    const QString label = QString::fromStdString(slot.VolumeLabel).toHtmlEscaped();
    const QString path = QString::fromStdString(slot.Path).toHtmlEscaped();
    hlbInfos[index]->setText(QString("<b>%1:</b> %2%3<br><small>%4</small>")
                                 .arg(QString::fromStdString(slot.Letter), label,
                                     slot.ReadOnly ? QString(" (schreibgeschützt)") : QString(), path));
}

void Tfmmain::RegisterWorkgroupMarker(int index) { Q_UNUSED(index); }

void Tfmmain::RefreshDriveToolsPage() { }
