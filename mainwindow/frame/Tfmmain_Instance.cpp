// The main window as one running instance: the hand-over of a second start, the mailslot
// receiver's messages, the command line and the elevated restart's actions (over InstanceArea).

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/pki/PkiPage.h"
#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

const char* const kInstanceMutexName = "VMQuor";

QString settingsFileName()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return (name.isEmpty() ? QStringLiteral("VMQuor8") : name) + ".ini";
}

} // namespace

class Tfmmain::InstanceHostImpl : public vmq::InstanceHost {
public:
    explicit InstanceHostImpl(Tfmmain& window)
        : w(window)
    {
    }
    bool UnlockedForMessage() override { return w.LockAllowsMessage(); }
    void BringToFront() override
    {
        w.RestoreMainWindow();
        w.SetMainWindowTopmost(true);
        w.SetMainWindowTopmost(false);
    }
    bool AskYes(const QString& question) override { return w.AskQuestion(question) == vmq::mrYes; }
    vmq::KeyMaterial& Keys() override { return w.FKeyMaterial; }
    bool IsDriveOpen(const std::string& file) override { return w.m_slots->Slots().SlotIndexOfPath(file) >= 0; }
    bool WriteConflict(const std::string& file) override { return w.WorkgroupWriteConflict(file); }
    void OfferSignatureCheck(const std::string& file) override { w.m_pki->OfferSignatureOrKeyExchange(file, true); }
    bool MountDrive(const vmq::MountRequest& request) override { return w.MountDrive(request); }
    bool IsLetterFree(char letter) override { return w.m_slots->IsLetterFree(letter); }
    int SlotOfLetter(const std::string& letter) override { return w.m_slots->Slots().SlotIndexOfLetter(letter); }
    void CloseSlotForced(int slot) override
    {
        w.m_slots->SetSelectedSlot(slot);
        w.UnmountDrive(true);
    }
    void CloseAllForced() override { w.UnmountAllDrives(true); }
    bool Quiet() override { return w.FQuiet; }
    void SetQuiet(bool quiet) override { w.FQuiet = quiet; }
    bool SilentClose() override { return w.FSilentClose; }
    void SetSilentClose(bool silent) override { w.FSilentClose = silent; }
    void KeepHidden() override
    {
        if (w.FInStartup)
            w.FStartHidden = true;
    }
    void EndProgram() override
    {
        if (w.FInStartup) {
            w.FStartAborted = true;
            w.FStartFinishedEarly = true;
        } else {
            QTimer::singleShot(0, &w, [window = &w] { window->close(); });
        }
    }

private:
    Tfmmain& w;
};

vmq::InstanceArea& Tfmmain::Instance()
{
    if (!m_instance) {
        m_instanceHost = std::make_shared<InstanceHostImpl>(*this);
        m_instance = std::make_unique<vmq::InstanceArea>(*m_instanceHost);
    }
    return *m_instance;
}

bool Tfmmain::HandOverToRunningInstance()
{
    // A mutex that cannot be made at all (no runtime folder) must not keep the program from starting.
    if (FInstanceMutex.create(kInstanceMutexName) || !vmq::NamedMutex::exists(kInstanceMutexName))
        return false;
    // The settings are not open yet: the key is read from the file itself.
    const std::string key = vmq::IniFile(FDataFolder + settingsFileName())
                                .readString("Settings", "InstanceKey", vmq::kDefaultInstanceKey)
                                .toStdString();
    const int ownParameters = static_cast<int>(vmq::SplitCommandLine(vmq::OwnCommandLine()).size()) - 1;
    vmq::SendToRunningInstance(vmq::OwnCommandLine(), ownParameters, key);
    FStartFinishedEarly = true;
    return true;
}

void Tfmmain::ActivateMailslotReceiver()
{
    vmq::InstanceArea& instance = Instance();
    instance.SetMessageKey(FSettings->readString("Settings", "InstanceKey", vmq::kDefaultInstanceKey).toStdString());
    (void)instance.ActivateReceiver();
}

bool Tfmmain::MailslotReceiverActive() const
{
    return m_instance && m_instance->ReceiverActive();
}

void Tfmmain::RunCommandLine()
{
    vmq::SetStoredCommandLine(FServices.commandLine.empty() ? vmq::OwnCommandLine() : FServices.commandLine);
    ProcessCommandLine(false);
}

bool Tfmmain::ProcessCommandLine(bool fromOtherInstance)
{
    return Instance().ProcessCommandLine(fromOtherInstance);
}

void Tfmmain::receiverNewMessage(const std::string& computer, const std::string& text, const std::string& user)
{
    Instance().receiverNewMessage(computer, text, user);
}

void Tfmmain::NotifyCompanionDriveGoes(const std::string& letter)
{
    Instance().NotifyCompanionBeforeUnmount(letter, FServices.companionPause ? FServices.companionPause : [](int ms) {
        QThread::msleep(static_cast<unsigned long>(ms));
    });
}

void Tfmmain::SetMainWindowTopmost(bool topmost)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    // Changing the flag re-creates the native window: place and size stay as they were.
    const QRect place = geometry();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    setGeometry(place);
    if (visible)
        show();
}

void Tfmmain::RunElevatedAction(const QString& action)
{
    if (action == "f") {
        btnNeuesLaufwerkClick();
    } else if (action == "w" || action == "e") {
        if (action == "e")
            SetFatInsteadOfNtfs(true);
        btnNeuesLaufwerkClick();
        btnForwardClick();
        btnTargetPartitionClick();
    } else if (action == "b") {
        ShowPage(Page::Tools);
        m_tools->ShowToolsTab("Partitionen");
    } else if (action == "rf") {
        ShowPage(Page::Settings);
    } else if (action == "opf") {
        m_options->InvertOverwriteNT();
    } else if (action == "uif") {
        RemoveFilterModule();
    } else if (action == "if") {
        ActivateFilterModule();
    } else if (action == "upd") {
        DoUpdate();
    } else if (action == "aes") {
        btnUseAESNiClick();
    }
}
