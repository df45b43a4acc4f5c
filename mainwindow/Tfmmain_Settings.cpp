// The settings file: loading it into the options, saving the options back, and the registry
// and desktop mirrors of the options page.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/DesktopIntegration.h"
#include "mainwindow/MainWindowUtils.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kFileClass = "VelmorandeQuor8";

// Side effects of loading, as far as the areas that own them exist in the window.
class WindowSettingsEffects : public vmq::SettingsEffects {
public:
    explicit WindowSettingsEffects(Tfmmain& w)
        : m_w(w)
    {
    }
    bool IsClearPageFileAtShutdownSet() override { return vmq::IsClearPageFileAtShutdownSet(); }
    void ApplyAutorun(bool on) override
    {
        vmq::DesktopIntegration::SetAutorun(on, QCoreApplication::applicationFilePath());
    }
    void AutoCloseChanged() override { }
    void RegisterCloseAllHotKey(const QString&) override { }
    void RegisterSlotHotKeys() override { }
    void RegisterQuitHotKey(const QString&) override { }
    bool LoadTokenLibrary(const QString&) override { return false; }
    void SetLazySyncInterval(int milliseconds) override { m_w.tmrLazySync->setInterval(milliseconds); }
    void LoadMessageFlags() override { m_w.FMessageIDArray.Load(*m_w.FSettings); }
    void EnableWorkgroupOptions(bool on) override
    {
        m_w.OptionsToControls();
        m_w.SetWorkgroupControlsEnabled(on);
    }

private:
    Tfmmain& m_w;
};

} // namespace

void Tfmmain::OptionsToControls()
{
    const vmq::ProgramOptions& o = FOptions;
    cbStartMinimized->setChecked(o.StartMinimized);
    cbCloseOnEnd->setChecked(o.CloseOnExit);
    cbClearMostRecentlyUsed->setChecked(o.ClearMostRecentlyUsed);
    cbAutoCheckUpdate->setChecked(o.AutoUpdate);
    cbOverwriteNT->setChecked(o.ClearPageFileAtShutdown);
    cbLazySync->setChecked(o.LazySync);
    cbInterCom->setChecked(o.InterComEnable);
    cbCloudWorkgroup->setChecked(o.InterComCloud);
    edtSyncTimer->setText(QString::number(o.SyncFrequency));
    cbFirstSmartCard->setChecked(o.VelmorandeCard);
    cbEmergencySmartCard->setChecked(o.VMCEmergency);
}

void Tfmmain::ControlsToOptions()
{
    vmq::ProgramOptions& o = FOptions;
    o.StartMinimized = cbStartMinimized->isChecked();
    o.CloseOnExit = cbCloseOnEnd->isChecked();
    o.ClearMostRecentlyUsed = cbClearMostRecentlyUsed->isChecked();
    o.AutoUpdate = cbAutoCheckUpdate->isChecked();
    o.ClearPageFileAtShutdown = cbOverwriteNT->isChecked();
    o.LazySync = cbLazySync->isChecked();
    o.InterComEnable = cbInterCom->isChecked();
    o.InterComCloud = cbCloudWorkgroup->isChecked();
    bool ok = false;
    const int seconds = edtSyncTimer->text().toInt(&ok);
    if (ok)
        o.SyncFrequency = std::clamp(seconds, 30, 600);
    o.VelmorandeCard = cbFirstSmartCard->isChecked();
    o.VMCEmergency = cbEmergencySmartCard->isChecked();
}

void Tfmmain::LoadSettings()
{
    WindowSettingsEffects effects(*this);
    vmq::ProgramSettings::Load(FSettings.get(), FOptions, effects);
    btnResetMessageIDArray->setEnabled(FMessageIDArray.AnyHidden());
}

void Tfmmain::SaveSettings()
{
    if (!FSettings)
        return;
    ControlsToOptions();
    vmq::ProgramSettings::SaveExtras extras;
    extras.firstStartShown = !FFirstStartPanelPending || vmq::ProgramSettings::FirstStartShown(FSettings.get());
    extras.energyDone = FPowerWarningShown || vmq::ProgramSettings::EnergyDone(FSettings.get());
    extras.writeMessageFlags = [this](vmq::IniFile& ini) { FMessageIDArray.Save(ini); };
    vmq::ProgramSettings::Save(FSettings.get(), FOptions, extras);
}

bool Tfmmain::FileAssociationExists()
{
    return vmq::DesktopIntegration::IsFileAssociationRegistered(kFileClass, "vmq")
        && vmq::DesktopIntegration::IsFileAssociationRegistered(kFileClass, "vmqy");
}
