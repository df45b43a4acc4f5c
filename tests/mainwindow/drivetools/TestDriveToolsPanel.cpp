// The drive tools panel alone, over the slots, a recording desktop and recorded services: what a read-only drive refuses, the panel
// without the filter library, the status bar's rule panel and switching the filter module.

#include "RecordedDesktop.h"
#include "RecordingMessages.h"
#include "RecordingFilter.h"
#include "drivetools/DriveFolder.h"

#include "core/HelpFile.h"
#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using namespace vmqtest;

namespace {

const QString kReadOnlyRefused = "Einstellung kann im Lesemodus nicht geändert werden!";

// The slots with the selection at the first, and what the panel was asked for.
class RecordingToolsHost {
public:
    // Slot 0 is selected so that the panel's buttons act on drive G; every changed signal of the
    // slot service appends the slot to painted.
    RecordingToolsHost()
    {
        slotService.SetSelectedSlot(0);
        QObject::connect(&slotService, &vmq::SlotService::changed, [this](int slot) { painted.push_back(slot); });
    }

    // The filter, the programs started and the pauses, recorded with the messages.
    DriveToolsPanel::Services services()
    {
        // The filter getter reads host.filter each time it is called, so withFilter() can install
        // the filter after the panel has been built.
        DriveToolsPanel::Services s;
        s.filter = [this] { return filter.get(); };
        // Logs the first argument if there is one, otherwise the program, and always reports a
        // successful start.
        s.programStarter = [this](const QString& program, const QStringList& arguments) {
            told << "open: " + (arguments.isEmpty() ? program : arguments[0]);
            return true;
        };
        // Records each pause, so the module test can check the 500 ms wait in the same log as the
        // messages.
        s.pause = [this](int milliseconds) { told << QString("pause: %1").arg(milliseconds); };
        return s;
    }

    std::unique_ptr<vmq::TVMQFilterEngine> filter;
    vmq::SlotService slotService;
    vmq::ProgramOptions options;
    std::vector<int> painted;
    // told is one ordered log shared by the messages, started programs, pauses, elevation offers
    // and close-all requests; ruleStatus holds "text|hint" for each status change.
    QStringList told, ruleStatus;
};

} // namespace

// Drive G (slot 0) is a folder of the test's own system root.
class DriveToolsPanelAlone : public ::testing::Test {
protected:
    // Starts as administrator; the module test later turns this off to reach the elevation offer.
    // Elevation and close-all requests go into the same log as the messages. Every dialog is
    // recorded by class name and rejected, so an empty shown proves that no picker or access
    // dialog opened.
    void SetUp() override
    {
        resetRecordingFilter();
        desktop.desktop.SetAdministrator(true);
        desktop.elevation.alsoInto = &host.told;
        // With tag 1 a click on the module button takes the removal question path; the module test
        // switches to tag 2 for the activating path.
        panel.SetFilterModuleTag(1);
        QObject::connect(&panel, &DriveToolsPanel::ruleStatusChanged,
            [this](const QString& text, const QString& hint) { host.ruleStatus << text + "|" + hint; });
        QObject::connect(&panel, &DriveToolsPanel::closeAllRequested, [this] { host.told << "close all: 1"; });
        drive = driveFolder(root, 'G');
        host.slotService.Edit(0).Letter = "G";
        host.slotService.Edit(0).Path = root.sub("Daten.vmq");
        source = QString::fromStdString(root.sub("Quelle"));
        QDir().mkpath(source);
        dialogs.onDialog([this](QDialog& d) {
            shown << d.metaObject()->className();
            return int(QDialog::Rejected);
        });
    }
    void withFilter() { host.filter = makeRecordingFilter(); }
    QPushButton* button(const char* name) { return panel.findChild<QPushButton*>(name); }
    QString vmqFile(const char* name) const { return drive + "/VMQ/" + name; }

    TempSystemRoot root;
    vmq::ScriptedDialogs dialogs;
    RecordingToolsHost host;
    // Answers every question with mrYes unless a test changes answer, and logs into host.told;
    // host is declared earlier, so the list already exists.
    RecordingMessages messages { &host.told, vmq::mrYes };
    RecordedDesktop desktop { messages };
    // Declared last, so everything it is built from exists; services() is copied here once.
    DriveToolsPanel panel { desktop.desktop, messages, host.options, host.slotService, host.services() };
    QString drive, source;
    QStringList shown;
};

// A read-only drive with no stored rule (tag 2) refuses autostart, detour set-up and access
// editing with the same error each time, and opens no dialog.
TEST_F(DriveToolsPanelAlone, AReadOnlyDriveRefusesEveryChangeButActivatingItsStoredRule)
{
    withFilter();
    host.slotService.Edit(0).ReadOnly = true;
    panel.RefreshDriveTools("G");
    // The tags seen in these tests: -1 means the tool is unavailable, 2 means no stored rule, 0
    // means a stored rule that is inactive, and 1 means an active rule.
    ASSERT_EQ(button("btnDetour")->property("tag").toInt(), 2);

    panel.btnAutostartClick();
    panel.btnDetourClick(false); // set up
    panel.btnProcessAccessClick();
    EXPECT_EQ(host.told, QStringList(3, "error: " + kReadOnlyRefused));
    EXPECT_TRUE(shown.isEmpty()) << "no picker, no access dialog";
    EXPECT_FALSE(QFileInfo::exists(vmqFile("detour.ini")));

    // A stored rule: choosing a new source (Ctrl) is refused, activating it as it is goes on.
    writeFile(vmqFile("detour.ini"), (vmq::DriveRuleFiles::LetterForm(source) + "\r\n").toUtf8());
    // With a stored rule the tag becomes 0. A Ctrl click, which would choose a new source, is
    // still refused, while a plain click activates the stored rule.
    panel.RefreshDriveTools("G");
    ASSERT_EQ(button("btnDetour")->property("tag").toInt(), 0);
    host.told.clear();
    panel.btnDetourClick(true);
    EXPECT_EQ(host.told, QStringList { "error: " + kReadOnlyRefused });
    panel.btnDetourClick(false);
    EXPECT_TRUE(host.slotService[0].RedirectionActive);
    EXPECT_EQ(button("btnDetour")->property("tag").toInt(), 1);
    EXPECT_TRUE(recordingFilter().withPrefix("AddReparseData").size() == 1);
}

// Without a filter both filter buttons read "nicht verfügbar" with tag -1, and clicks on them do
// nothing at all. The module button reports that the module is not installed.
TEST_F(DriveToolsPanelAlone, WithoutTheFilterLibraryOnlyTheAutostartWorks)
{
    panel.RefreshDriveTools("G");
    for (const char* name : { "btnDetour", "btnProcessAccess" }) {
        EXPECT_EQ(button(name)->text(), "nicht verfügbar") << name;
        EXPECT_EQ(button(name)->property("tag").toInt(), -1) << name;
    }
    panel.btnDetourClick(false);
    panel.btnProcessAccessClick();
    EXPECT_TRUE(host.told.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    panel.btnQuorFilterClick();
    EXPECT_EQ(host.told, QStringList { "error: Das Modul scheint nicht installiert zu sein" });

    // The autostart needs no filter: the picker starts in the drive's root.
    QString folder;
    // Reads the picker's starting folder before rejecting it; it should be the drive's root.
    dialogs.onDialog([&](QDialog& d) {
        folder = static_cast<QFileDialog&>(d).directory().absolutePath();
        return int(QDialog::Rejected);
    });
    panel.btnAutostartClick();
    EXPECT_EQ(folder, QDir(drive).absolutePath());
}

// With no redirection the panel emits empty text and hint ("|") and hides StatusImage2. With an
// active one the text links the short letters to the full paths, the hint spells out both paths,
// both images show, and slot 0 is repainted.
TEST_F(DriveToolsPanelAlone, TheRulePanelIsBorrowedOnlyWhileARedirectionIsThere)
{
    withFilter();
    panel.RefreshDriveTools("G");
    EXPECT_EQ(host.ruleStatus, QStringList { "|" }) << "nothing to show: the panel keeps what it has";
    EXPECT_TRUE(panel.StatusImage2()->isHidden());

    host.ruleStatus.clear();
    host.slotService.Edit(0).RedirectionActive = true;
    host.slotService.Edit(0).RedirectionSource = "C:\\Quelle";
    host.slotService.Edit(0).RedirectionTarget = "G:\\Quelle";
    panel.RefreshDriveTools("G");
    EXPECT_EQ(host.ruleStatus,
        QStringList { "Quelle: <a href=\"C:\\Quelle\">C:</a> - Ziel: <a href=\"G:\\Quelle\">G:</a>|Quelle:C:\\Quelle - Ziel: G:\\Quelle" });
    EXPECT_FALSE(panel.StatusImage0()->isHidden());
    EXPECT_FALSE(panel.StatusImage2()->isHidden());
    EXPECT_EQ(host.painted.back(), 0);
}

// With mrNo only the question is logged and StopFilter is never called. With mrYes, after the
// question (skipped by mid(1)) come close-all, a 500 ms pause, the restart notice and one
// StopFilter.
TEST_F(DriveToolsPanelAlone, TheFilterModuleGoesOnlyAfterYesAndOffersTheRightsFirst)
{
    withFilter();
    messages.answer = vmq::mrNo;
    panel.btnQuorFilterClick();
    ASSERT_EQ(host.told.size(), 1);
    EXPECT_TRUE(host.told[0].endsWith("<br><br>Soll das Modul entfernt werden?"));
    EXPECT_TRUE(recordingFilter().withPrefix("StopFilter").empty());

    host.told.clear();
    messages.answer = vmq::mrYes;
    panel.btnQuorFilterClick();
    EXPECT_EQ(host.told.mid(1), (QStringList { "close all: 1", "pause: 500",
                                    "info: Sie müssen den Rechner neu starten, damit die Änderungen wirksam werden!" }));
    EXPECT_EQ(recordingFilter().withPrefix("StopFilter").size(), 1u);

    // Without the rights the restart with them is offered first; taken, nothing else happens here.
    host.told.clear();
    desktop.desktop.SetAdministrator(false);
    desktop.elevation.offerStarts = true;
    // Without administrator rights and with tag 2, the elevation offer is taken, so "elevate: if"
    // is the only entry logged.
    panel.SetFilterModuleTag(2);
    panel.btnQuorFilterClick();
    EXPECT_EQ(host.told, QStringList { "elevate: if" });
}

TEST_F(DriveToolsPanelAlone, TheAccessDialogsHelpOpensItsContext)
{
    withFilter();
    std::vector<QUrl> opened;
    // Captures the help URL instead of opening it; the opener is reset before the checks, so a
    // failing expectation cannot leave it installed for later tests.
    vmq::HelpFile::SetOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    dialogs.onDialog([](QDialog& d) {
        d.findChild<QPushButton*>("btnHelp")->click();
        return int(QDialog::Rejected);
    });
    panel.btnProcessAccessClick();
    vmq::HelpFile::SetOpener(nullptr);
    EXPECT_EQ(opened, std::vector<QUrl> { vmq::HelpFile::PageOf(TfmAccessControl::HelpContext) });
    // The dialog was rejected, so no access list may be written.
    EXPECT_FALSE(QFileInfo::exists(vmqFile("processes.ini"))) << "cancelled: no list written";
}

// A seventeenth program in the access dialog: the refusal comes in the window's error box.
TEST_F(DriveToolsPanelAlone, TheAccessDialogsErrorGoesThroughTheWindowsErrorBox)
{
    // Turns the restriction on and adds RowCount+1 programs; the last one is refused. The error
    // must reach the panel's messages (host.told) and not a plain message box recorded by dialogs.
    withFilter();
    panel.RefreshDriveTools("G");
    dialogs.onDialog([](QDialog& d) {
        d.findChild<QCheckBox*>("cbNoRestriction")->click();
        auto* program = d.findChild<QLineEdit*>("edtProgram");
        for (int i = 0; i <= vmq::AccessList::RowCount; ++i) {
            program->setText(QString("/usr/bin/werkzeug%1").arg(i));
            d.findChild<QPushButton*>("btnAdd")->click();
        }
        return int(QDialog::Rejected);
    });
    button("btnProcessAccess")->click();
    EXPECT_TRUE(dialogs.messages().empty()) << "no plain box";
    EXPECT_EQ(host.told, QStringList { "error: Keine freien Plätze mehr frei" });
}
