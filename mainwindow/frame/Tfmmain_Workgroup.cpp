// The window as the host of the workgroup (WorkgroupArea): its options, the slots, the write
// tests, the questions and the timers; the user's identity and the cloud folders found at start.

#include "mainwindow/frame/TfmmainHosts.h"

#include "core/AccountIdentity.h"
#include "mainwindow/services/DriveChecks.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "platform/DialogSeam.h"
#include "mainwindow/create/CreateWizard.h"

#include <QThread>

#include <unistd.h>

using vmq::q;

// Gives the workgroup area the read-only choice, the ending state, the cloud and write-protection
// checks, a pause, and the options page's timers and wishes.
class Tfmmain::Hosts::Workgroup : public WorkgroupAreaHost {
public:
    explicit Workgroup(Tfmmain& window) : w(window) { }

    bool ReadOnlyChosen() const override { return w.m_nav->ReadOnlyChosen(); }
    // Counts as ending as soon as the window is closing or ClosingAllOrEnding reports true.
    bool Ending() const override { return w.FClosing || w.ClosingAllOrEnding(); }
    bool IsInCloudFolder(const std::string& path) const override { return w.m_slots->IsInCloudFolder(path); }
    bool IsFolderWriteProtected(const std::string& folder) override { return vmq::IsFolderWriteProtected(folder); }
    bool IsDriveWriteProtected(char letter) override { return vmq::IsDriveWriteProtected(letter); }
    void Pause(int milliseconds) override
    {
        // An injected pause takes the place of msleep; without one, the calling thread sleeps for
        // the whole time.
        if (w.FServices.pause)
            w.FServices.pause(milliseconds);
        else
            QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
    // The timers belong to the options page; the area only gets references to them.
    QTimer& IntercomTimer() override { return w.m_options->IntercomTimer(); }
    QTimer& LazySyncTimer() override { return w.m_options->LazySyncTimer(); }
    bool IntercomWanted() const override { return w.m_options->IntercomWanted(); }
    bool LazySyncWanted() const override { return w.m_options->LazySyncWanted(); }

private:
    Tfmmain& w;
};

void Tfmmain::buildWorkgroup()
{
    m_hosts->workgroup = std::make_unique<Hosts::Workgroup>(*this);
    m_workgroup = new WorkgroupArea(*m_hosts->workgroup, *m_messages, *m_programOptions, m_slots->Slots(), this);
    // Without an injected machine-id file, the id is read from /etc/machine-id.
    const std::string machineId = FServices.machineIdFile.isEmpty() ? std::string("/etc/machine-id")
                                                                    : FServices.machineIdFile.toStdString();
    // The identity is built from the process's effective uid together with that machine id.
    m_workgroup->SetIdentity(q(vmq::LocalAccountSid(::geteuid(), machineId)));
}

void Tfmmain::DetectCloudFolders()
{
    // The cloud folders are detected first and then shown in the wizard, so the wizard must
    // already exist.
    m_slots->DetectCloudFolders();
    m_wizard->ShowCloudServices(m_slots->CloudFolders());
}
