// Closing the window, the end of the session and saving everything.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "platform/FailureLog.h"

#include "mainwindow/pki/PkiPage.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

bool Tfmmain::FormCloseQuery()
{
    try { m_upkeep->StopSelfTestThreads(); } catch (...) { vmq::LogCaughtException("StopSelfTestThreads"); }
    try { m_commander->StopRemoteControlServers(); } catch (...) { vmq::LogCaughtException("StopRemoteControlServers"); }
    if (FSessionEnding)
        return true;
    const bool drivesOpen = m_slots->Slots().OpenCount() > 0;
    if (Options().CloseOnExit)
        return CloseAllDrivesAtExit();
    if (!drivesOpen)
        return true;
    const int answer = Messages().AskWithDontShowAgain("Sie haben noch Laufwerke geöffnet. Diese sind auch nach Beendigung der "
                                            "Kontrollanwendung weiter verfügbar. \r\n\r\nSoll versucht werden, die "
                                            "Laufwerke zu schließen?",
        3, vmq::mrYes, true, 10, vmq::mrYes, false);
    if (answer == vmq::mrYes)
        return CloseAllDrivesAtExit();
    return true;
}

bool Tfmmain::CloseAllDrivesAtExit()
{
    FClosingAll = true;
    m_drives->UnmountAllDrives();
    // Closing all leaves the slots and counts only what closed.
    if (m_slots->OpenDriveCount() == 0)
        return true;
    // A drive the engine kept open keeps the window: its slots show what is still open.
    FClosingAll = false;
    (void)m_slots->DropVanishedDrives();
    return false;
}

void Tfmmain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        FClosingAll = false;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // A window hidden in the tray closes without ending the event loop on its own; the program
    // ends in any case, once this close is through.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

void Tfmmain::FormClose()
{
    if (!FStart.InStartup && !FCleanupDone)
        ShutdownCleanup();
    // The recent-documents list of the shell: nothing of ours is recorded there on Linux.
}

void Tfmmain::FormDestroy()
{
    // The self-test's threads end before the engine they measure goes.
    if (m_upkeep)
        m_upkeep->StopSelfTestThreads();
    // Every exit path, the aborted start included, leaves no key material behind.
    m_wizard->WipeWizardKeys();
    m_keys->Session().WipeAll();
    if (!FStart.InStartup && !FCleanupDone && !FStart.Aborted)
        ShutdownCleanup();
}

void Tfmmain::HandleQueryEndSession()
{
    ShutdownCleanup();
    FSessionEnding = true;
    close();
}

bool Tfmmain::ShutdownCleanup()
{
    FClosing = true;
    if (FCleanupDone)
        return true;
    FCleanupDone = true;
    try { m_pki->FreeCertificates(); } catch (...) { vmq::LogCaughtException("FreeCertificates"); }
    try { m_tokens->UnloadPKCS11Library(); } catch (...) { vmq::LogCaughtException("CloseTokenLibrary"); }
    const bool saved = SaveAll();
    try { m_events->UnregisterHotKeys(); } catch (...) { vmq::LogCaughtException("UnregisterHotKeys"); }
    try { m_cardArea->Disconnect(); } catch (...) { vmq::LogCaughtException("DisconnectCard"); }
    if (m_events->HooksActive()) {
        try { m_events->StopInputHooks(); } catch (...) { vmq::LogCaughtException("StopInputHooks"); }
    }
    (void)m_events->SetSuspendResumeNotification(false);
    if (m_instance)
        m_instance->DeactivateReceiver();
    return saved;
}

bool Tfmmain::SaveAll()
{
    // Each save tells its own failure; one that throws is told here, and the others still run.
    bool saved = true;
    const auto attempt = [this, &saved](const QString& what, const std::function<bool()>& save) {
        try {
            saved = save() && saved;
        } catch (const std::exception& e) {
            saved = false;
            Messages().ShowErrorMessage(QString("%1 konnte nicht gespeichert werden: %2").arg(what, QString::fromUtf8(e.what()).toHtmlEscaped()));
        }
    };
    if (!FDataFolder.isEmpty()) {
        attempt("Die Favoritenliste", [this] { return m_favourites->SaveFavourites(); });
        attempt("Die History", [this] { return m_favourites->SaveHistory(); });
    }
    attempt("Die Einstellungen", [this] { return SaveSettings(); });
    return saved;
}

void Tfmmain::LoadSettings()
{
    m_options->LoadSettings(FSettings.get(), Messages().MessageIDArray());
    m_commander->LoadSettings(FSettings.get());
}

bool Tfmmain::SaveSettings()
{
    if (!FSettings)
        return true;
    vmq::ProgramSettings::SaveExtras extras;
    extras.firstStartShown = !FStart.FirstStartPanelPending || vmq::ProgramSettings::FirstStartShown(FSettings.get());
    extras.energyDone = FStart.PowerWarningShown || vmq::ProgramSettings::EnergyDone(FSettings.get());
    // The flags go into the same file; its own save right after reports a failure.
    extras.writeMessageFlags = [this](vmq::IniFile& ini) { (void)Messages().MessageIDArray().Save(ini); };
    // The whole file is written once, by the options below.
    FSettings->setAutoSave(false);
    m_commander->WriteSettings(FSettings.get());
    QString error;
    if (m_options->SaveSettings(FSettings.get(), extras, &error))
        return true;
    Messages().ShowErrorMessage(QString("Die Einstellungen konnten nicht in %1 gespeichert werden.<br>%2")
            .arg(FSettings->path().toHtmlEscaped(), error.toHtmlEscaped()));
    return false;
}
