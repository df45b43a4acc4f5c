// The window as the host of the drive tools: autostart, redirection and per-program access of
// the selected drive (over DriveRules), and switching the filter module on and off.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveRules.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/drivetools/DriveToolImages.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/drivetools/FilterServiceKey.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "platform/DialogSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>

using vmq::q;

namespace {

const QString kReadOnlyRefused = "Einstellung kann im Lesemodus nicht geändert werden!";
const QString kRestartNeeded = "Sie müssen den Rechner neu starten, damit die Änderungen wirksam werden!";

std::string rootOf(const vmq::TSlotInfo& slot) { return slot.Letter + ":\\"; }

} // namespace

class Tfmmain::DriveRulesHostImpl : public vmq::DriveRulesHost {
public:
    explicit DriveRulesHostImpl(Tfmmain& window) : w(window) { }
    vmq::TVMQFilterEngine* Filter() override { return w.Filter(); }
    vmq::TSlotInfo& Slot(int index) override { return w.m_slots->Slots()[index]; }
    void PaintSlotLabel(int index) override { w.PaintSlotLabel(index); }
    void ShowErrorMessage(const QString& text) override { w.ShowErrorMessage(text); }
    void ShowInfoMessage(const QString& text) override { w.ShowInfoMessage(text); }
    QString OwnProgramName() override { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }
    void OpenWithShell(const QString& nativePath) override
    {
        // A program starts as it is, without arguments or a shell; anything else opens as the desktop would.
        const bool program = QFileInfo(nativePath).isExecutable();
        const QString command = program ? nativePath : QString("xdg-open");
        const QStringList arguments = program ? QStringList() : QStringList { nativePath };
        if (w.FServices.programStarter)
            w.FServices.programStarter(command, arguments);
        else
            QProcess::startDetached(command, arguments);
    }
    Tfmmain& w;
};

vmq::DriveRules& Tfmmain::DriveRules()
{
    if (!m_driveRules) {
        m_driveRulesHost = std::make_unique<DriveRulesHostImpl>(*this);
        m_driveRules = std::make_unique<vmq::DriveRules>(*m_driveRulesHost);
    }
    return *m_driveRules;
}

void Tfmmain::wireDriveTools()
{
    statusImage0 = vmq::named(new QLabel(), "statusImage0");
    statusImage2 = vmq::named(new QLabel(), "statusImage2");
    statusBar()->insertWidget(0, statusImage0);
    // The state image stands before the last panel.
    statusBar()->removeWidget(statusPanel2);
    statusBar()->addPermanentWidget(statusImage2);
    statusBar()->addPermanentWidget(statusPanel2);
    statusPanel2->show();
    statusImage0->hide();
    statusImage2->hide();
    statusPanel1->setTextFormat(Qt::RichText);
    statusPanel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(statusPanel1, &QLabel::linkActivated, this,
        [this](const QString& link) { OpenInFileManager(vmq::DriveRuleFiles::NativeForm(link)); });
    connect(m_driveTools, &DriveToolsPanel::autostartClicked, this, [this] { btnAutostartClick(); });
    connect(m_driveTools, &DriveToolsPanel::detourClicked, this, [this](bool ctrl) { btnDetourClick(ctrl); });
    connect(m_driveTools, &DriveToolsPanel::processAccessClicked, this, [this] { btnProcessAccessClick(); });
}

// ---- the rules a drive brings along ----

void Tfmmain::ApplyDriveToolsAfterMount(const std::string& root, int slot)
{
    if (Options().Detour)
        ApplyRedirection(root, slot);
    if (Options().Processes)
        ApplyAccessRules(root, slot);
    if (Options().AutoStart)
        RunAutostart(root);
}

void Tfmmain::ReapplyDriveRules(const std::string& root, int slot)
{
    // The close removed the filter entries first; the drive stayed open, so its rules come back.
    if (Options().Detour)
        ApplyRedirection(root, slot);
    if (Options().Processes)
        ApplyAccessRules(root, slot);
}

void Tfmmain::RunAutostart(const std::string& root) { DriveRules().RunAutostart(root); }

bool Tfmmain::ApplyRedirection(const std::string& root, int slot) { return DriveRules().ApplyRedirection(root, slot); }

bool Tfmmain::RemoveRedirection(const std::string& root, int slot, bool deleteRuleFile)
{
    return DriveRules().RemoveRedirection(root, slot, deleteRuleFile);
}

void Tfmmain::ApplyAccessRules(const std::string& root, int slot) { DriveRules().ApplyAccessRules(root, slot); }

void Tfmmain::PaintSlotLabel(int slot) { m_slots->RefreshSlotInfoLabel(slot); }

// ---- the tools page of the selected drive ----

void Tfmmain::RefreshDriveToolsPage()
{
    const int slot = m_slots->SelectedSlot();
    if (slot >= 0 && !m_slots->Slots()[slot].IsFree())
        RefreshDriveTools(m_slots->Slots()[slot].Letter);
}

void Tfmmain::RefreshDriveTools(const std::string& letter)
{
    const vmq::DriveRuleFiles files(letter);
    if (QFileInfo::exists(files.AutostartFile()))
        m_driveTools->ShowAutostartButton(1, "Autostart löschen", "Autostart wird gelöscht...");
    else
        m_driveTools->ShowAutostartButton(0, "Autostart festlegen",
            "Legen Sie eine <b>Datei</b> oder eine <b>Anwendung</b> fest, die beim Öffnen des Laufwerks "
            "automatisch geöffnet bzw. ausgeführt wird.");

    statusImage0->clear();
    statusImage0->hide();
    statusImage2->clear();
    statusImage2->hide();
    statusPanel1->clear();
    statusPanel1->setToolTip(QString());

    const int slot = m_slots->Slots().SlotIndexOfLetter(letter);
    if (Filter()) {
        const vmq::TSlotInfo* info = slot >= 0 ? &m_slots->Slots()[slot] : nullptr;
        m_driveTools->ShowProcessAccessButton(0, "Anwendungszugriff...", QString());
        QString source, target;
        int stateImage = 0;
        if (info && info->RedirectionActive) {
            source = q(info->RedirectionSource);
            target = q(info->RedirectionTarget);
            m_driveTools->ShowDetourButton(1, "Umleitung deaktivieren/löschen",
                "Quelle: " + source + " - Ziel: " + target + "\r\nStrg + Linksklick löscht Umleitung dauerhaft");
            stateImage = 11;
        } else if (QFileInfo::exists(files.DetourFile())) {
            const vmq::DriveRules::Redirection rule = DriveRules().ReadRedirection(letter);
            source = rule.source;
            target = rule.target;
            m_driveTools->ShowDetourButton(0, "Umleitung aktivieren",
                "Quelle: " + source + " - Ziel: " + target + "\r\nStrg + Linksklick zum Auswählen neuer Quelle");
            stateImage = 12;
        } else {
            m_driveTools->ShowDetourButton(2, "Umleitung einrichten", "Quelle auswählen");
        }
        if (stateImage) {
            statusImage0->setPixmap(vmq::DriveToolImages::Pixmap(10));
            statusImage0->show();
            statusImage2->setPixmap(vmq::DriveToolImages::Pixmap(stateImage));
            statusImage2->show();
            auto link = [](const QString& path) {
                return QString("<a href=\"%1\">%2</a>").arg(path.toHtmlEscaped(), path.left(2).toHtmlEscaped());
            };
            statusPanel1->setText("Quelle: " + link(source) + " - Ziel: " + link(target));
            statusPanel1->setToolTip(QString("Quelle:%1 - Ziel: %2").arg(source, target));
        }
    } else {
        m_driveTools->ShowDetourButton(-1, "nicht verfügbar", "Notwendige Komponente nicht installiert");
        m_driveTools->ShowProcessAccessButton(-1, "nicht verfügbar", "Notwendige Komponente nicht installiert");
    }
    if (slot >= 0) {
        m_driveTools->ShowRuleStates(m_slots->Slots()[slot].RedirectionActive, m_slots->Slots()[slot].AccessControlActive);
        PaintSlotLabel(slot);
    }
}

// ---- the buttons ----

int Tfmmain::SlotForRuleChange(bool needsFilter)
{
    const int slot = m_slots->SelectedSlot();
    if ((needsFilter && !Filter()) || slot < 0 || m_slots->Slots()[slot].IsFree())
        return -1;
    if (m_slots->Slots()[slot].ReadOnly) {
        ShowErrorMessage(kReadOnlyRefused);
        return -1;
    }
    return slot;
}

void Tfmmain::btnAutostartClick()
{
    const int slot = SlotForRuleChange(false);
    if (slot < 0)
        return;
    const vmq::TSlotInfo& info = m_slots->Slots()[slot];
    const vmq::DriveRuleFiles files(rootOf(info));
    if (m_driveTools->AutostartTag() == 0) {
        QFileDialog dialog(this, "Datei oder Anwendung auswählen", vmq::DriveRuleFiles::NativeForm(files.Root()));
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
            const QString chosen = vmq::DriveRuleFiles::LetterForm(dialog.selectedFiles().first());
            (void)files.WriteRuleLine(files.AutostartFile(), files.AutostartLineFor(chosen));
        }
    } else if (!QFileInfo::exists(files.AutostartFile())) {
        ShowInfoMessage("Kein Autostart vorhanden");
    } else if (QFile::remove(files.AutostartFile())) {
        ShowInfoMessage("Autostart gelöscht");
    } else {
        ShowErrorMessage("Konnte Autostart Datei nicht löschen!");
    }
    RefreshDriveTools(info.Letter);
}

bool Tfmmain::BrowseForFolder(const QString& title, QString* path)
{
    QFileDialog dialog(this, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = dialog.selectedFiles().first();
    return true;
}

bool Tfmmain::TakeRedirectionSource(int slot, const QString& source)
{
    const vmq::TSlotInfo& info = m_slots->Slots()[slot];
    if (!source.isEmpty() && source.at(0).toUpper() == q(info.Letter).at(0).toUpper()) {
        ShowErrorMessage(QString("Die Quelle darf nicht auf dem Quor Laufwerk %1 selbst liegen!").arg(q(info.Letter)));
        return false;
    }
    if (!vmq::DriveRules::IsFolderEmptyLocal(vmq::DriveRuleFiles::NativeForm(source))) {
        ShowErrorMessage(vmq::DriveRules::SourceMustBeEmptyText(source));
        return false;
    }
    return true;
}

void Tfmmain::ChooseRedirectionSource(int slot)
{
    const vmq::TSlotInfo& info = m_slots->Slots()[slot];
    QString chosen;
    if (!BrowseForFolder("Umzuleitendes Verzeichnis", &chosen))
        return;
    const QString source = vmq::DriveRuleFiles::LetterForm(chosen);
    if (!TakeRedirectionSource(slot, source))
        return;
    const vmq::DriveRuleFiles files(rootOf(info));
    (void)files.WriteRuleLine(files.DetourFile(), source);
    ApplyRedirection(rootOf(info), slot);
}

void Tfmmain::btnDetourClick(bool ctrlHeld)
{
    const int slot = m_slots->SelectedSlot();
    if (!Filter() || slot < 0 || m_slots->Slots()[slot].IsFree())
        return;
    const vmq::TSlotInfo& info = m_slots->Slots()[slot];
    const std::string letter = info.Letter;
    const int tag = m_driveTools->DetourTag();
    const bool changes = tag == 1 || tag == 2 || (tag == 0 && ctrlHeld);
    if (changes && info.ReadOnly) {
        ShowErrorMessage(kReadOnlyRefused);
        return;
    }
    if (tag == 1) {
        RemoveRedirection(rootOf(info), slot, ctrlHeld);
    } else if (tag == 2 || (tag == 0 && ctrlHeld)) {
        ChooseRedirectionSource(slot);
    } else if (tag == 0) {
        const vmq::DriveRules::Redirection rule = DriveRules().ReadRedirection(rootOf(info));
        if (rule.found && TakeRedirectionSource(slot, rule.source))
            ApplyRedirection(rootOf(info), slot);
    }
    RefreshDriveTools(letter);
}

void Tfmmain::btnProcessAccessClick()
{
    const int slot = SlotForRuleChange(true);
    if (slot < 0)
        return;
    const vmq::TSlotInfo& info = m_slots->Slots()[slot];
    const vmq::DriveRuleFiles files(rootOf(info));
    (void)files.EnsureFolder();
    TfmAccessControl dialog(this);
    dialog.LoadAccessList(files.ProcessesFile());
    if (vmq::execDialog(dialog) == QDialog::Accepted) {
        (void)dialog.SaveAccessList(files.ProcessesFile());
        ApplyAccessRules(rootOf(info), slot);
    }
    files.MarkFolder();
    RefreshDriveTools(info.Letter);
}

// ---- the filter module ----

void Tfmmain::btnQuorFilterClick()
{
    if (!Filter()) {
        ShowErrorMessage("Das Modul scheint nicht installiert zu sein");
        return;
    }
    const int tag = m_options->QuorFilterTag();
    if (!FIsAdministrator && OfferElevatedRestart(tag == 1 ? "uif" : "if"))
        return;
    if (tag == 1)
        RemoveFilterModule();
    else if (tag == 2)
        ActivateFilterModule();
}

void Tfmmain::RemoveFilterModule()
{
    if (!Filter())
        return;
    if (AskQuestion("Zum Aktivieren des Moduls werden alle eventuell geöffneten Laufwerke geschlossen. Nach dem "
                    "Entfernen können keine Umleitungen eingerichtet werden, Anwendungen können uneingeschränkt auf "
                    "Inhalte geöffneter Laufwerke zugreifen. Um Das Modul zu reaktivieren, müssen Sie Velmorande Quor "
                    "neu installieren. <br><br>Soll das Modul entfernt werden?")
        != vmq::mrYes)
        return;
    (void)UnmountAllDrives(true);
    FServices.pause(500);
    const int32_t stopped = Filter()->StopFilter();
    vmq::FilterServiceKey::Delete();
    if (stopped == 0)
        ShowInfoMessage(kRestartNeeded);
}

void Tfmmain::ActivateFilterModule()
{
    if (!Filter())
        return;
    if (AskQuestion("Zum Aktivieren des Moduls werden alle eventuell geöffneten Laufwerke geschlossen. Nach dem "
                    "Aktivieren können Umleitungen und Anwendungseinrichtungen aktiviert werden.<br><br>Soll das Modul "
                    "aktiviert werden?")
        != vmq::mrYes)
        return;
    (void)UnmountAllDrives(true);
    FServices.pause(500);
    if (!vmq::FilterServiceKey::DescriptionExists())
        vmq::FilterServiceKey::Write();
    if (Filter()->StartFilter() != 0) {
        ShowInfoMessage(kRestartNeeded);
        return;
    }
    if (AskQuestion("Das Modul wurde erfolgreich aktiviert. Damit die Änderungen wirksam werden, muss Velmorande Quor "
                    "neu gestartet werden.<br><br>Neustart jetzt durchführen?")
        == vmq::mrYes)
        RestartElevated("none", true);
}
