// The window as the certificate page's host.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"

#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/services/ProgramSettings.h"

// Adapter that gives the certificate page the drive probes, key dialogs, key material, settings
// and the open path, each by forwarding to the window's areas.
class Tfmmain::Hosts::Pki : public PkiHost {
public:
    explicit Pki(Tfmmain& window) : w(window) { }

    // The drive operations fill the offset through the reference; the caller's variable holds the
    // result after the call.
    int32_t ProbeVolume(const std::string& path, int64_t& offset) override { return w.m_drives->ProbeVolume(path, offset); }
    bool ProbeNewFormat(const std::string& path, int64_t& offset) override { return w.m_drives->ProbeNewFormat(path, offset); }

    bool GetPassword(int kind, bool retry, const QString& prompt) override { return w.m_keys->GetPassword(kind, retry, prompt); }
    bool ShowNewPasswordDialog(const QString& prompt, vmq::SecureString& password) override
    {
        return w.m_keys->ShowNewPasswordDialog(prompt, password);
    }
    vmq::KeyMaterial& Keys() override { return w.m_keys->Material(); }
    // Uses the same session whose pad MakeSessionKeys creates at start-up, so keys scrambled here
    // match the rest of the session.
    void Scramble(vmq::SecureString& key) override { w.m_keys->Session().Scramble(key); }

    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) override
    {
        return w.m_partitions->ChooseDriveFileForPage(field, button, reason);
    }
    // A raw pointer into the window's settings object; it is null until OpenSettingsFile has run,
    // and the window keeps ownership.
    vmq::IniFile* Settings() override { return w.FSettings.get(); }
    // The file is opened with the key already entered, into the drive letter currently chosen in
    // the slots.
    void OpenDriveWithCurrentKey(const std::string& file) override
    {
        vmq::MountRequest request;
        request.kind = vmq::MountKind::GivenFile;
        request.useArguments = true;
        request.file = file;
        request.letter = w.m_slots->ChosenLetter().toStdString();
        (void)w.m_drives->OpenDrive(request, vmq::PreOpen::Conflict); // the road tells its failures
    }

private:
    Tfmmain& w;
};

// The host comes before the page because PkiPage keeps a reference to it.
void Tfmmain::buildPki()
{
    m_hosts->pki = std::make_unique<Hosts::Pki>(*this);
    m_pki = new PkiPage(*m_engine, *m_hosts->pki, *m_messages, *m_programOptions);
}
