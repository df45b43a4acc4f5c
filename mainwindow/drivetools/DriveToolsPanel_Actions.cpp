// The drive tools of the selected drive: autostart, redirection and per-program access (over
// DriveRules), and switching the filter module on and off.

#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/common/DialogFolder.h"

#include "core/HelpFile.h"
#include "core/VMQFilterEngine.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveToolImages.h"
#include "mainwindow/drivetools/FilterServiceKey.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "platform/DialogSeam.h"
#include "platform/FailureLog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

using vmq::q;

namespace {

// Shown when a rule change is asked for on a drive opened read-only, both by SlotForRuleChange and
// by the detour button's own check.
const QString kReadOnlyRefused = "Einstellung kann im Lesemodus nicht geändert werden!";
// Shown after StopFilter returned 0 on removal, and when StartFilter returned anything but 0 on
// activation.
const QString kRestartNeeded = "Sie müssen den Rechner neu starten, damit die Änderungen wirksam werden!";

// The root form the rule classes take, e.g. the letter "X" gives "X:\\".
std::string rootOf(const vmq::TSlotInfo& slot) { return slot.Letter + ":\\"; }

} // namespace

// ---- the rules a drive brings along ----

void DriveToolsPanel::ApplyDriveToolsAfterMount(const std::string& root, int slot)
{
    // Only the rules the options switch on are applied, in a fixed order: redirection, then access
    // rules, then autostart; the result of ApplyRedirection is not looked at.
    const vmq::ProgramOptions& options = m_options;
    if (options.Detour)
        ApplyRedirection(root, slot);
    if (options.Processes)
        ApplyAccessRules(root, slot);
    if (options.AutoStart)
        RunAutostart(root);
}

// Unlike ApplyDriveToolsAfterMount this ignores the options; the caller passes which rules were in
// force before the close removed them.
void DriveToolsPanel::ReapplyDriveRules(const std::string& root, int slot, bool redirection, bool access)
{
    // The close removed the filter entries first; the drive stayed open, so its rules come back.
    if (redirection)
        ApplyRedirection(root, slot);
    if (access)
        ApplyAccessRules(root, slot);
}

// These four methods hand straight on to DriveRules with the same arguments.
void DriveToolsPanel::RunAutostart(const std::string& root) { m_rules.RunAutostart(root); }

bool DriveToolsPanel::ApplyRedirection(const std::string& root, int slot) { return m_rules.ApplyRedirection(root, slot); }

bool DriveToolsPanel::RemoveRedirection(const std::string& root, int slot, bool deleteRuleFile)
{
    return m_rules.RemoveRedirection(root, slot, deleteRuleFile);
}

void DriveToolsPanel::ApplyAccessRules(const std::string& root, int slot) { m_rules.ApplyAccessRules(root, slot); }

// ---- the tools of the selected drive ----

void DriveToolsPanel::RefreshDriveToolsPage()
{
    // Nothing is refreshed with no selection (-1) or when the selected slot holds no drive.
    const int slot = m_slots.SelectedSlot();
    if (slot >= 0 && !Slot(slot).IsFree())
        RefreshDriveTools(Slot(slot).Letter);
}

void DriveToolsPanel::RefreshDriveTools(const std::string& letter)
{
    // The rule files are found from the letter alone; their existence decides the buttons' tags
    // below.
    const vmq::DriveRuleFiles files(letter);
    // Tag 1 means an autostart file exists and the button deletes it; tag 0 means the button sets
    // one.
    if (QFileInfo::exists(files.AutostartFile()))
        ShowAutostartButton(1, "Autostart löschen", "Autostart wird gelöscht...");
    else
        ShowAutostartButton(0, "Autostart festlegen",
            "Legen Sie eine <b>Datei</b> oder eine <b>Anwendung</b> fest, die beim Öffnen des Laufwerks "
            "automatisch geöffnet bzw. ausgeführt wird.");

    // Both rule images start hidden on every refresh, so a drive without a redirection shows none
    // and ruleText stays empty.
    statusImage0->clear();
    statusImage0->hide();
    statusImage2->clear();
    statusImage2->hide();
    QString ruleText, ruleHint;

    // The slot is looked up by letter, not by selection; at -1 the state boxes and the slot label
    // are left as they were.
    const int slot = m_slots.Table().SlotIndexOfLetter(letter);
    if (Filter()) {
        const vmq::TSlotInfo* info = slot >= 0 ? &Slot(slot) : nullptr;
        ShowProcessAccessButton(0, "Anwendungszugriff...", QString());
        QString source, target;
        int stateImage = 0;
        // The detour button has three states: tag 1 when a redirection is in force (image 11), tag
        // 0 when only the rule file exists (image 12), tag 2 when there is no rule (no image).
        if (info && info->RedirectionActive) {
            source = q(info->RedirectionSource);
            target = q(info->RedirectionTarget);
            ShowDetourButton(1, "Umleitung deaktivieren/löschen",
                "Quelle: " + source + " - Ziel: " + target + "\r\nStrg + Linksklick löscht Umleitung dauerhaft");
            stateImage = 11;
        } else if (QFileInfo::exists(files.DetourFile())) {
            const vmq::DriveRules::Redirection rule = m_rules.ReadRedirection(letter);
            source = rule.source;
            target = rule.target;
            ShowDetourButton(0, "Umleitung aktivieren",
                "Quelle: " + source + " - Ziel: " + target + "\r\nStrg + Linksklick zum Auswählen neuer Quelle");
            stateImage = 12;
        } else {
            ShowDetourButton(2, "Umleitung einrichten", "Quelle auswählen");
        }
        if (stateImage) {
            statusImage0->setPixmap(vmq::DriveToolImages::Pixmap(10));
            statusImage0->show();
            statusImage2->setPixmap(vmq::DriveToolImages::Pixmap(stateImage));
            statusImage2->show();
            // The link target is the full path, its visible text only the first two characters,
            // e.g. "D:\\Data" shows as "D:"; both parts are HTML-escaped.
            auto link = [](const QString& path) {
                return QString("<a href=\"%1\">%2</a>").arg(path.toHtmlEscaped(), path.left(2).toHtmlEscaped());
            };
            ruleText = "Quelle: " + link(source) + " - Ziel: " + link(target);
            ruleHint = QString("Quelle:%1 - Ziel: %2").arg(source, target);
        }
    } else {
        ShowDetourButton(-1, "nicht verfügbar", "Notwendige Komponente nicht installiert");
        ShowProcessAccessButton(-1, "nicht verfügbar", "Notwendige Komponente nicht installiert");
    }
    // Emitted even with an empty text, which gives the status panel back its previous content.
    emit ruleStatusChanged(ruleText, ruleHint);
    if (slot >= 0) {
        ShowRuleStates(Slot(slot).RedirectionActive, Slot(slot).AccessControlActive);
        PaintSlotLabel(slot);
    }
}

// ---- the buttons ----

int DriveToolsPanel::SlotForRuleChange(bool needsFilter)
{
    // Returns -1 without a message when the filter is needed but missing, nothing is selected or
    // the slot is free; only a read-only drive is reported.
    const int slot = m_slots.SelectedSlot();
    if ((needsFilter && !Filter()) || slot < 0 || Slot(slot).IsFree())
        return -1;
    if (Slot(slot).ReadOnly) {
        m_messages.ShowErrorMessage(kReadOnlyRefused);
        return -1;
    }
    return slot;
}

void DriveToolsPanel::btnAutostartClick()
{
    // Autostart does not need the filter module, so it works even when the filter library is not
    // loaded.
    const int slot = SlotForRuleChange(false);
    if (slot < 0)
        return;
    const vmq::TSlotInfo& info = Slot(slot);
    const vmq::DriveRuleFiles files(rootOf(info));
    if (AutostartTag() == 0) {
        QFileDialog dialog(window(), "Datei oder Anwendung auswählen", vmq::DriveRuleFiles::NativeForm(files.Root()));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        // Programs are the executable files; the other choice shows every file.
        dialog.setNameFilters({ "Anwendungen (*)", "Alle Dateien (*)" });
        dialog.setFilter(QDir::Files | QDir::Executable | QDir::AllDirs | QDir::NoDotAndDotDot);
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
            const QDir::Filters files = filter.startsWith("Anwendungen") ? QDir::Files | QDir::Executable : QDir::Files;
            dialog.setFilter(files | QDir::AllDirs | QDir::NoDotAndDotDot);
        });
        if (vmq::execDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            // The chosen file is stored in the letter form the rule file uses.
            const QString chosen = vmq::DriveRuleFiles::LetterForm(dialog.selectedFiles().first());
            std::string error;
            // A failed write is only logged; the refresh below still runs and shows the button
            // unchanged.
            if (!files.WriteRuleLine(files.AutostartFile(), files.AutostartLineFor(chosen), &error))
                vmq::LogFailure("writing the autostart rule", error);
        }
    } else if (!QFileInfo::exists(files.AutostartFile())) {
        m_messages.ShowInfoMessage("Kein Autostart vorhanden");
    } else if (QFile::remove(files.AutostartFile())) {
        m_messages.ShowInfoMessage("Autostart gelöscht");
    } else {
        m_messages.ShowErrorMessage("Konnte Autostart Datei nicht löschen!");
    }
    RefreshDriveTools(info.Letter);
}

bool DriveToolsPanel::BrowseForFolder(const QString& title, QString* path)
{
    // Returns false on cancel or an empty selection, and then leaves *path untouched.
    QFileDialog dialog(window(), title);
    vmq::StartInFolder(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = dialog.selectedFiles().first();
    return true;
}

bool DriveToolsPanel::TakeRedirectionSource(int slot, const QString& source)
{
    const vmq::TSlotInfo& info = Slot(slot);
    // Only the first character is compared, case-insensitively: on drive X a source "x:\\foo" is
    // refused. An empty source passes this check and goes on to the emptiness test.
    if (!source.isEmpty() && source.at(0).toUpper() == q(info.Letter).at(0).toUpper()) {
        m_messages.ShowErrorMessage(QString("Die Quelle darf nicht auf dem Quor Laufwerk %1 selbst liegen!").arg(q(info.Letter)));
        return false;
    }
    // The source must be an empty local folder; the refusal text comes from DriveRules.
    if (!vmq::DriveRules::IsFolderEmptyLocal(vmq::DriveRuleFiles::NativeForm(source))) {
        m_messages.ShowErrorMessage(vmq::DriveRules::SourceMustBeEmptyText(source));
        return false;
    }
    return true;
}

void DriveToolsPanel::ChooseRedirectionSource(int slot)
{
    const vmq::TSlotInfo& info = Slot(slot);
    QString chosen;
    if (!BrowseForFolder("Umzuleitendes Verzeichnis", &chosen))
        return;
    const QString source = vmq::DriveRuleFiles::LetterForm(chosen);
    if (!TakeRedirectionSource(slot, source))
        return;
    const vmq::DriveRuleFiles files(rootOf(info));
    std::string error;
    // The rule is written before it is applied; if the write fails, nothing is applied.
    if (!files.WriteRuleLine(files.DetourFile(), source, &error)) {
        // The rule that was stored stays, and so does what is in force.
        vmq::LogFailure("writing the redirection rule", error);
        return;
    }
    ApplyRedirection(rootOf(info), slot);
}

void DriveToolsPanel::btnDetourClick(bool ctrlHeld)
{
    // Not SlotForRuleChange: here read-only is refused only for actions that change the rule, so a
    // stored rule (tag 0 without Ctrl) may still be switched on for a read-only drive.
    const int slot = m_slots.SelectedSlot();
    if (!Filter() || slot < 0 || Slot(slot).IsFree())
        return;
    const vmq::TSlotInfo& info = Slot(slot);
    const std::string letter = info.Letter;
    const int tag = DetourTag();
    // Tag -1 (no filter) matches no branch below and only leads to the refresh.
    const bool changes = tag == 1 || tag == 2 || (tag == 0 && ctrlHeld);
    if (changes && info.ReadOnly) {
        m_messages.ShowErrorMessage(kReadOnlyRefused);
        return;
    }
    if (tag == 1) {
        // With Ctrl held, deleteRuleFile is true, so the removal also deletes the stored rule
        // file.
        RemoveRedirection(rootOf(info), slot, ctrlHeld);
    } else if (tag == 2 || (tag == 0 && ctrlHeld)) {
        ChooseRedirectionSource(slot);
    } else if (tag == 0) {
        // The stored source is checked again before activation: it must still be empty and not on
        // the drive itself.
        const vmq::DriveRules::Redirection rule = m_rules.ReadRedirection(rootOf(info));
        if (rule.found && TakeRedirectionSource(slot, rule.source))
            ApplyRedirection(rootOf(info), slot);
    }
    // The letter was copied before the actions, and the refresh uses that copy.
    RefreshDriveTools(letter);
}

void DriveToolsPanel::btnProcessAccessClick()
{
    const int slot = SlotForRuleChange(true);
    if (slot < 0)
        return;
    const vmq::TSlotInfo& info = Slot(slot);
    const vmq::DriveRuleFiles files(rootOf(info));
    (void)files.EnsureFolder();
    TfmAccessControl dialog(window());
    dialog.showError = [this](const QString& text) { m_messages.ShowErrorMessage(text); };
    dialog.LoadAccessList(files.ProcessesFile());
    // The rules are applied only when the dialog was accepted and the save succeeded; a cancel
    // still marks the folder and refreshes.
    if (vmq::execDialog(dialog) == QDialog::Accepted) {
        QString error;
        if (dialog.SaveAccessList(files.ProcessesFile(), &error))
            ApplyAccessRules(rootOf(info), slot);
        else
            vmq::LogFailure("writing the access list", error.toStdString());
    }
    files.MarkFolder();
    RefreshDriveTools(info.Letter);
}

// ---- the filter module ----

void DriveToolsPanel::btnQuorFilterClick()
{
    if (!Filter()) {
        m_messages.ShowErrorMessage("Das Modul scheint nicht installiert zu sein");
        return;
    }
    const int tag = m_filterModuleTag;
    // Without administrator rights the elevated restart is offered ("uif" to remove, "if" to
    // activate); if it returns true, the click ends here, otherwise the switch goes on in this
    // process.
    if (!m_desktop.IsAdministrator() && m_desktop.OfferElevatedRestart(tag == 1 ? "uif" : "if"))
        return;
    // Any other tag, such as 0, does nothing.
    if (tag == 1)
        RemoveFilterModule();
    else if (tag == 2)
        ActivateFilterModule();
}

void DriveToolsPanel::RemoveFilterModule()
{
    if (!Filter())
        return;
    if (m_messages.AskQuestion("Zum Aktivieren des Moduls werden alle eventuell geöffneten Laufwerke geschlossen. Nach dem "
                           "Entfernen können keine Umleitungen eingerichtet werden, Anwendungen können uneingeschränkt auf "
                           "Inhalte geöffneter Laufwerke zugreifen. Um Das Modul zu reaktivieren, müssen Sie Velmorande Quor "
                           "neu installieren. <br><br>Soll das Modul entfernt werden?")
        != vmq::mrYes)
        return;
    // All drives are closed first, then the wait (the injected pause, or a real one) comes before
    // the filter is touched.
    emit closeAllRequested();
    Pause(500);
    const int32_t stopped = Filter()->StopFilter();
    // The service key is deleted whatever StopFilter returned; the restart hint appears only when
    // it returned 0.
    vmq::FilterServiceKey::Delete();
    if (stopped == 0)
        m_messages.ShowInfoMessage(kRestartNeeded);
}

void DriveToolsPanel::ActivateFilterModule()
{
    if (!Filter())
        return;
    if (m_messages.AskQuestion("Zum Aktivieren des Moduls werden alle eventuell geöffneten Laufwerke geschlossen. Nach dem "
                           "Aktivieren können Umleitungen und Anwendungseinrichtungen aktiviert werden.<br><br>Soll das "
                           "Modul aktiviert werden?")
        != vmq::mrYes)
        return;
    emit closeAllRequested();
    Pause(500);
    // The Description value stands for the whole key: the key is written only when that value is
    // missing.
    if (!vmq::FilterServiceKey::DescriptionExists())
        vmq::FilterServiceKey::Write();
    // A nonzero start result ends with the restart hint and no offer to restart the program.
    if (Filter()->StartFilter() != 0) {
        m_messages.ShowInfoMessage(kRestartNeeded);
        return;
    }
    // The result of RestartElevated is not looked at.
    if (m_messages.AskQuestion("Das Modul wurde erfolgreich aktiviert. Damit die Änderungen wirksam werden, muss Velmorande "
                           "Quor neu gestartet werden.<br><br>Neustart jetzt durchführen?")
        == vmq::mrYes)
        (void)m_desktop.RestartElevated("none", true);
}
