// The workgroup as the window sees it: markers, the conflict question, messages, both timers,
// the user's identity and the cloud folders found at start.

#include "mainwindow/frame/Tfmmain.h"

#include "core/AccountIdentity.h"
#include "mainwindow/slots/DriveChecks.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "platform/DialogSeam.h"

#include <QInputDialog>
#include <QThread>

#include <unistd.h>

using vmq::q;

class Tfmmain::WorkgroupHost : public WorkgroupAreaHost {
public:
    explicit WorkgroupHost(Tfmmain& window) : w(window) { }

    bool WorkgroupOn() const override { return w.WorkgroupInUse(); }
    bool CloudCommunicationOn() const override { return w.Options().InterComCloud; }
    bool ReadOnlyChosen() const override { return w.m_nav->ReadOnlyChosen(); }
    bool Ending() const override { return w.FClosing || w.ClosingAllOrEnding(); }
    bool IsInCloudFolder(const std::string& path) const override { return w.m_slots->IsInCloudFolder(path); }
    const vmq::SlotTable& Slots() const override { return w.m_slots->Slots(); }
    bool IsFolderWriteProtected(const std::string& folder) override { return vmq::IsFolderWriteProtected(folder); }
    bool IsDriveWriteProtected(char letter) override { return vmq::IsDriveWriteProtected(letter); }
    void Pause(int milliseconds) override
    {
        if (w.FServices.pause)
            w.FServices.pause(milliseconds);
        else
            QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
    void AskWithButtons(const QString& text, const QString& first, const QString& second, const QString& cancel,
        bool& firstChosen, bool& secondChosen, int seconds) override
    {
        bool noneChosen = true;
        w.AskWithButtons(text, first, second, cancel, firstChosen, secondChosen, noneChosen, true, seconds, vmq::mrCancel);
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& text) override
    {
        return w.InputQuery(caption, prompt, text);
    }
    void ShowWarningMessage(const QString& text) override { w.ShowWarningMessage(text); }
    void ShowInfoMessage(const QString& text) override { w.ShowInfoMessage(text); }
    QTimer& IntercomTimer() override { return w.m_options->IntercomTimer(); }
    QTimer& LazySyncTimer() override { return w.m_options->LazySyncTimer(); }
    bool IntercomWanted() const override { return w.m_options->IntercomWanted(); }
    bool LazySyncWanted() const override { return w.m_options->LazySyncWanted(); }

private:
    Tfmmain& w;
};

void Tfmmain::buildWorkgroup()
{
    m_workgroupHost = std::make_unique<WorkgroupHost>(*this);
    m_workgroup = new WorkgroupArea(*m_workgroupHost, this);
    const std::string machineId = FServices.machineIdFile.isEmpty() ? std::string("/etc/machine-id")
                                                                    : FServices.machineIdFile.toStdString();
    m_workgroup->SetIdentity(q(vmq::LocalAccountSid(::geteuid(), machineId)));
}

const QString& Tfmmain::Identity() const { return m_workgroup->Identity(); }

void Tfmmain::DetectCloudFolders()
{
    m_slots->DetectCloudFolders();
    m_wizard->ShowCloudServices(m_slots->CloudFolders());
}

bool Tfmmain::WorkgroupInUse()
{
    return Options().Workgroup;
}

bool Tfmmain::RegisterMarker(const std::string& driveFile, bool asReader)
{
    return m_workgroup->RegisterMarker(driveFile, asReader);
}

void Tfmmain::RemoveWorkgroupMarker(int slot)
{
    if (slot >= 0 && slot < vmq::SlotTable::Count && !m_slots->Slots()[slot].IsFree())
        m_workgroup->UnregisterMarker(m_slots->Slots()[slot].Path, m_slots->Slots()[slot].ReadOnly);
}

bool Tfmmain::UnregisterAllMarkers()
{
    return m_workgroup->UnregisterAllMarkers();
}

bool Tfmmain::WorkgroupWriteConflict(const std::string& file)
{
    return m_workgroup->CheckWriteConflict(file);
}

void Tfmmain::SendWorkgroupMessage(const std::string& file, const std::string& text)
{
    m_workgroup->LeaveMessageForWriter(file, q(text));
}

bool Tfmmain::InputQuery(const QString& caption, const QString& prompt, QString& text)
{
    if (FQuiet)
        return false;
    QInputDialog box(this);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(text);
    if (vmq::execDialog(box) != QDialog::Accepted)
        return false;
    text = box.textValue();
    return true;
}
