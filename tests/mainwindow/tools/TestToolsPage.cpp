// The tools pages alone, over the services made for a test: the tabs and their sub-pages, the
// partitions tab without administrator rights, the tools menu, and what "Zugang" and "Wachsende
// Laufwerke" refuse before any engine work.

#include "AreaServices.h"

#include "core/VMQEngine.h"
#include "EnginePressedAgain.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/tools/DriveKeyChange.h"
#include "mainwindow/tools/ToolsPage.h"
#include "platform/DialogSeam.h"
#include "credentials/TfmKeyDisk.h"
#include "credentials/KeyFile.h"
#include "support/FakeDriveEngine.h"
#include "support/Screenshot.h"
#include "support/TempSystemRoot.h"

#include "support/EntropyMoves.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMouseEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

using namespace vmqtest;

namespace {

const QStringList kCaptions = { "Zugang", "Schlüssel-Sicherung", "Velmorande Card/Token", "PKI", "Partitionen",
    "Wachsende Laufwerke" };

class ToolsPageAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.messages.onTold = [this](const QString& line) { told << line; };
        services.chooser.alsoInto = &told;
        services.elevation.alsoInto = &told;
        services.slotLog.alsoInto = &told;
        answerKeyDialogs(dialogs, typed, told);
        page.SetWindowActivatedOnce();
        page.CaptionTabs(kCaptions);
        page.LayoutToolsTabs(false, false, services.desktop.IsAdministrator());
    }
    // The drive chooser picks `path`, as a file and as a partition.
    void choose(const QString& path) { services.chooser.drive = services.chooser.partition = path; }
    template <typename T> T* child(const char* name)
    {
        T* w = page.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList tabs()
    {
        QStringList captions;
        auto* bar = child<QTabBar>("otsVerwaltung");
        for (int i = 0; i < bar->count(); ++i)
            captions << bar->tabText(i);
        return captions;
    }

    TempSystemRoot root;
    FakeDriveEngine engine;
    AreaServices services { engine };
    vmq::ScriptedDialogs dialogs;
    std::vector<std::string> typed; // the keys typed into the password dialogs, in turn
    QStringList told; // the messages, the choices, the restarts and the password prompts, in order
    ToolsPage page { engine, services.drives, services.keys, services.desktop, services.chooser, services.messages,
        services.slotTable, new QWidget };
};

TEST_F(ToolsPageAlone, EachTabShowsItsSubPage)
{
    EXPECT_EQ(tabs(), QStringList({ "Zugang", "Schlüssel-Sicherung", "PKI", "Partitionen", "Wachsende Laufwerke" }));
    services.desktop.SetAdministrator(true);
    const std::vector<std::pair<QString, int>> cases = { { "Wachsende Laufwerke", 9 }, { "Schlüssel-Sicherung", 3 },
        { "Partitionen", 7 }, { "Zugang", 2 } };
    for (const auto& [caption, subPage] : cases) {
        SCOPED_TRACE(caption.toStdString());
        ASSERT_TRUE(page.ShowToolsTab(caption));
        EXPECT_EQ(page.CurrentTabCaption(), caption);
        EXPECT_EQ(page.ToolsSubPage(), subPage);
    }
    EXPECT_FALSE(page.ShowToolsTab("Gibt es nicht"));
    EXPECT_EQ(page.ToolsSubPage(), 2);

    // The key backup's inner tab picks backup or restore.
    child<QPushButton>("btnSicherung")->click();
    EXPECT_EQ(page.ToolsSubPage(), 3);
    page.otsBackupClick(1);
    EXPECT_EQ(page.ToolsSubPage(), 4);

    // With card or token support the card tab comes; without both it goes again.
    page.LayoutToolsTabs(true, false, true);
    EXPECT_TRUE(tabs().contains("Velmorande Card/Token"));
    page.LayoutToolsTabs(false, false, true);
    EXPECT_FALSE(tabs().contains("Velmorande Card/Token"));
}

TEST_F(ToolsPageAlone, ThePartitionsTabWithoutRightsOffersTheRestartAndStaysClosed)
{
    const int partitions = tabs().indexOf("Partitionen");
    ASSERT_GE(partitions, 0);
    // Before the window was first shown (the start lays out the tabs), nothing is offered.
    ToolsPage starting { engine, services.drives, services.keys, services.desktop, services.chooser, services.messages,
        services.slotTable, new QWidget };
    starting.CaptionTabs(kCaptions);
    starting.LayoutToolsTabs(false, false, false);
    EXPECT_TRUE(starting.otsVerwaltungChanging(partitions));
    EXPECT_TRUE(told.isEmpty());

    EXPECT_FALSE(page.otsVerwaltungChanging(partitions));
    EXPECT_EQ(told, QStringList({ "offer: b" }));
    EXPECT_TRUE(page.otsVerwaltungChanging(tabs().indexOf("PKI")));
    // Even shown, it opens no partition page.
    ASSERT_TRUE(page.ShowToolsTab("Partitionen"));
    EXPECT_EQ(page.ToolsSubPage(), 2);
    services.desktop.SetAdministrator(true);
    told.clear();
    EXPECT_TRUE(page.otsVerwaltungChanging(partitions));
    EXPECT_TRUE(told.isEmpty());
}

// Whether a row of the tab's picture is red from the first red column of its caption to the last:
// the line through a struck-out red caption.
bool struckOutRed(QTabBar& bar, int index)
{
    const QImage picture = bar.grab(bar.tabRect(index)).toImage();
    const auto red = [&](int x, int y) {
        const QColor c = picture.pixelColor(x, y);
        return c.red() > 150 && c.green() < 110 && c.blue() < 110;
    };
    int first = picture.width(), last = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (red(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    for (int y = 0; y < picture.height() && last > first; ++y) {
        int run = 0;
        for (int x = first; x <= last; ++x)
            run += red(x, y) ? 1 : 0;
        if (run >= (last - first + 1) * 9 / 10)
            return true;
    }
    return false;
}

// Without administrator rights the start draws the partitions tab red and struck out, and it keeps
// that look at its place when the card tab goes.
TEST_F(ToolsPageAlone, ThePartitionsTabWithoutRightsIsRedAndStruckOut)
{
    ToolsPage user { engine, services.drives, services.keys, services.desktop, services.chooser, services.messages,
        services.slotTable, new QWidget };
    user.RestrictToUser();
    user.CaptionTabs(kCaptions);
    user.LayoutToolsTabs(false, false, false);
    user.resize(900, 600);
    user.show();
    QApplication::processEvents();
    auto* bar = user.findChild<QTabBar*>("otsVerwaltung");
    saveShot(*bar, "tools-tabs-user");
    const int partitions = vmq::TabIndexByCaption(bar, "Partitionen");
    ASSERT_GE(partitions, 0);
    EXPECT_FALSE(bar->isTabEnabled(partitions));
    EXPECT_EQ(bar->tabTextColor(partitions), QColor(Qt::red));
    EXPECT_TRUE(struckOutRed(*bar, partitions));
    EXPECT_FALSE(struckOutRed(*bar, vmq::TabIndexByCaption(bar, "Wachsende Laufwerke")));
}

// The inner tabs of the key backup and the partitions switch their panel on every change of tab,
// by the keyboard too.
TEST_F(ToolsPageAlone, TheInnerTabsSwitchTheirPanelByKeyboardToo)
{
    services.desktop.SetAdministrator(true);
    page.resize(900, 600);
    page.show();
    for (const auto& [tab, bar, first, second] : { std::tuple { "Schlüssel-Sicherung", "otsBackup", 3, 4 },
             std::tuple { "Partitionen", "otsPartition", 7, 8 } }) {
        SCOPED_TRACE(bar);
        ASSERT_TRUE(page.ShowToolsTab(QString::fromUtf8(tab)));
        QApplication::processEvents();
        auto* inner = child<QTabBar>(bar);
        EXPECT_EQ(page.ToolsSubPage(), first);
        inner->setFocus();
        QTest::keyClick(inner, Qt::Key_Right);
        EXPECT_EQ(inner->currentIndex(), 1);
        EXPECT_EQ(page.ToolsSubPage(), second);
        QTest::keyClick(inner, Qt::Key_Left);
        EXPECT_EQ(page.ToolsSubPage(), first);
    }
}

TEST_F(ToolsPageAlone, AToolsMenuItemBringsThePageAndItsTab)
{
    QSignalSpy wanted(&page, &ToolsPage::toolsPageWanted);
    page.BuildToolsMenu();
    auto* menu = child<QMenu>("pmTools");
    QAction* growing = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Wachsende Laufwerke")
            growing = a;
    ASSERT_NE(growing, nullptr);
    growing->trigger();
    EXPECT_EQ(wanted.count(), 1);
    EXPECT_EQ(page.CurrentTabCaption(), "Wachsende Laufwerke");
    EXPECT_EQ(page.ToolsSubPage(), 9);
}

TEST_F(ToolsPageAlone, TheAccessPageHasItsCaptionAndKeyKinds)
{
    bool captioned = false;
    for (QLabel* label : child<QWidget>("pnlLaufwerkschutz")->findChildren<QLabel*>())
        captioned = captioned || label->text() == "Zugang für ein Laufwerk ändern";
    EXPECT_TRUE(captioned);

    auto* admin = child<QComboBox>("cbAdminSchutz");
    page.OfferCardProtection();
    const int token = page.ShowTokenSupport(true);
    EXPECT_EQ(admin->itemText(token), "Token");
    for (const char* name : { "cbNeuerSchutz", "cbGeheimContainerSchutz" })
        EXPECT_EQ(child<QComboBox>(name)->findText("Token"), token) << name;
    EXPECT_EQ(page.ShowTokenSupport(false), -10);
    EXPECT_EQ(admin->findText("Token"), -1);
    EXPECT_EQ(admin->findText("Velmorande Card"), 2);

    // The compartment's key kind shows only for "Geheimfach".
    auto* user = child<QComboBox>("cbUser");
    page.show();
    user->setCurrentIndex(1);
    EXPECT_TRUE(child<QComboBox>("cbGeheimContainerSchutz")->isVisible());
    user->setCurrentIndex(2);
    EXPECT_FALSE(child<QComboBox>("cbGeheimContainerSchutz")->isVisible());
}

TEST_F(ToolsPageAlone, TheAccessPageRefusesWithoutADriveAndAnOpenDriveItCannotClose)
{
    const QString reason = " Um den Zugangsschutz zu ändern, muss das Laufwerk geschlossen werden.";
    auto* change = child<QPushButton>("btnSchutzAendern");
    EXPECT_FALSE(change->isEnabled());

    // A drive file that went away after it was chosen.
    choose(QString::fromStdString(root.sub("gone.vmq")));
    child<QPushButton>("btnContainerChange")->click();
    ASSERT_TRUE(change->isEnabled());
    change->click();
    EXPECT_EQ(told, QStringList({ "choose file:" + reason, "error: Wählen Sie bitte zunächst ein gültiges Quor Laufwerk aus!" }));

    // Open in slot 2 ("O"): no close without a yes, and a close that fails is told.
    const std::string drive = root.sub("drive.vmq");
    QFile file(QString::fromStdString(drive));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    choose(QString::fromStdString(drive));
    services.slotService.Edit(2).Letter = "O";
    services.slotService.Edit(2).Path = drive;
    child<QPushButton>("btnPartitionChange")->click();
    const QString question = "question: Die Datei ist zur Zeit als Laufwerk O aktiv." + reason
        + "\r\nSoll versucht werden, das Laufwerk zu schließen? ";
    told.clear();
    change->click();
    EXPECT_EQ(told, QStringList({ question }));
    services.messages.answer = vmq::mrYes;
    services.openClose->unmountResults["O"] = { 5 }; // the engine refuses the close
    told.clear();
    change->click();
    // The road tells the engine's refusal, the page what the user does now.
    EXPECT_EQ(told, QStringList({ question, "error: Es ist der folgende Fehler aufgetreten:\r\n\r\n" + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(5)),
                             "error: Das Laufwerk O konnte nicht geschlossen werden." + reason
                                 + "\r\nSchließen Sie das Laufwerk bitte manuell. Achten Sie darauf, dass keine Anwendung "
                                   "auf das Laufwerk zugreift!" }));
    // Closed, but no engine: nothing is asked for; the slot in front stays in front.
    engine.loaded = false;
    services.slotService.SetSelectedSlot(5);
    told.clear();
    change->click();
    EXPECT_EQ(told, QStringList({ question, "close slot 2" }));
    EXPECT_EQ(services.slotService.SelectedSlot(), 5);
}

// Past the checks the engine answers: its verdict on the administrator key, its result of the
// change, each told as the user sees it, and no further key asked once one is refused.
TEST_F(ToolsPageAlone, TheAccessPageChangesAKeyAsTheEngineAnswers)
{
    const std::string drive = root.sub("drive.vmq");
    std::ofstream(drive) << "drive";
    engine.volumes[drive] = { 0, 512, 6 };
    choose(QString::fromStdString(drive));
    child<QPushButton>("btnContainerChange")->click();
    child<QComboBox>("cbUser")->setCurrentIndex(vmq::TDriveKeyChange::Guest1);
    auto* change = child<QPushButton>("btnSchutzAendern");
    const QString adminPrompt = "password: Aktuelles Administratorpasswort", newPrompt = "password: Neues Passwort";
    const std::string changed = "ChangePassword(" + drive + ",<key>,<key>,<key>,3,512)";
    struct Case {
        const char* what;
        int32_t kind; // the engine's kind of the typed administrator key
        int32_t result; // of the change
        QStringList told;
        std::vector<std::string> changes;
    } cases[] = {
        { "changed", 1024, 0, { adminPrompt, newPrompt, "info: Der Zugangsschutz wurde erfolgreich geändert." }, { changed } },
        { "refused by the engine", 1024, 5,
            { adminPrompt, newPrompt, "error: " + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(5)) }, { changed } },
        { "not the administrator's key", 1, 0,
            { adminPrompt, "info: Passwörter können nur mit dem Administratorpasswort geändert oder angelegt werden!" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.calls.clear();
        engine.results["PasswordKind"] = c.kind;
        engine.results["ChangePassword"] = c.result;
        typed = { "admin", "neu" };
        told.clear();
        change->click();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(engine.CallsOf("ChangePassword"), c.changes);
        EXPECT_EQ(engine.CallsOf("PasswordKind"), (std::vector<std::string> { "PasswordKind(" + drive + ",<key>,512)" }));
        EXPECT_FALSE(services.keys.Material().hasKey());
    }
}

// A drive protected by a key file gets a new one under the same name: the old file is replaced
// only once the engine has taken the new key. Refused by the engine, or never changed because
// the new file is not used at once, the old file stays as it was and nothing else is left.
TEST_F(ToolsPageAlone, ANewKeyFileReplacesTheOldOneOnlyOnceTheEngineTookIt)
{
    const std::string drive = root.sub("drive.vmq");
    std::ofstream(drive) << "drive";
    engine.volumes[drive] = { 0, 0, 5 };
    const std::string folder = root.sub("Schluessel");
    QDir().mkpath(QString::fromStdString(folder));
    const std::string keyFile = folder + "/Schlüsseldatei.vmk";
    std::string oldPool(256, '\0');
    for (size_t i = 0; i < oldPool.size(); ++i)
        oldPool[i] = char(i * 7 + 3);
    const auto contentOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto filesIn = [&] { return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden); };

    choose(QString::fromStdString(drive));
    child<QPushButton>("btnContainerChange")->click();
    for (const char* kind : { "cbAdminSchutz", "cbNeuerSchutz" })
        child<QComboBox>(kind)->setCurrentText("Schlüsseldatei");
    child<QComboBox>("cbUser")->setCurrentIndex(vmq::TDriveKeyChange::Administrator);

    struct Case {
        const char* what;
        int32_t result; // of the engine's change
        bool useAtOnce; // "Soll die neue Schlüsseldatei sofort benutzt werden?"
        bool replaced;
    } cases[] = {
        { "refused: the drive is open elsewhere", 55, true, false },
        { "not used at once: no change", 0, false, false },
        { "changed", 0, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << oldPool;
        engine.calls.clear();
        engine.results["PasswordKind"] = 1024;
        engine.results["ChangePassword"] = c.result;
        services.messages.answers = { vmq::mrOk }; // the key medium was changed
        vmq::ScriptedDialogs dialogs;
        dialogs.onMessage([&](const vmq::MessageRequest& m) {
            const bool now = m.text == "Soll die neue Schlüsseldatei sofort benutzt werden?";
            return vmq::MessageAnswer { !(m.buttons & vmq::mbYes) ? int(vmq::mrOk) : (now && !c.useAtOnce) ? int(vmq::mrNo) : int(vmq::mrYes), false };
        });
        dialogs.onDialog([&](QDialog& d) {
            if (auto* chooser = qobject_cast<QFileDialog*>(&d)) {
                chooser->selectFile(QString::fromStdString(keyFile)); // the name the dialog proposes
                return int(QDialog::Accepted);
            }
            auto* form = qobject_cast<vmq::TfmKeyDisk*>(&d);
            if (!form)
                return int(QDialog::Rejected);
            if (form->DialogMode() == 1) { // the administrator's key file
                d.findChild<QPushButton*>("btnOeffnen")->click();
                d.findChild<QPushButton*>("btnUebernehmen")->click();
                return d.result();
            }
            d.findChild<QPushButton*>("btnWeiter")->click();
            vmqtest::moveMouseOverEntropyPicture(d);
            if (form->WizardPage() == 6)
                d.findChild<QPushButton*>("btnWeiter")->click(); // "Fertigstellen"
            return d.result();
        });
        told.clear();
        child<QPushButton>("btnSchutzAendern")->click();
        EXPECT_EQ(engine.CallsOf("ChangePassword").size(), c.useAtOnce ? 1u : 0u) << told.join("|").toStdString();
        if (c.result != 0) {
            EXPECT_TRUE(told.contains("error: " + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(c.result))));
        }
        if (c.replaced) {
            EXPECT_TRUE(told.contains("info: Der Zugangsschutz wurde erfolgreich geändert."));
        }
        EXPECT_EQ(contentOf(keyFile) == oldPool, !c.replaced);
        EXPECT_EQ(contentOf(keyFile).size(), 256u);
        EXPECT_EQ(filesIn(), QStringList { "Schlüsseldatei.vmk" });
    }
}

// The copy as the engine ends it: told with the engine's text, and an unfinished new copy
// removed, while a target that was there before stays.
TEST_F(ToolsPageAlone, TheExpandableCopyEndsAsTheEngineAnswers)
{
    ASSERT_TRUE(page.ShowToolsTab("Wachsende Laufwerke"));
    const QString source = QString::fromStdString(root.sub("Wachsend.vmqy"));
    const QString target = QString::fromStdString(root.sub("Kopie.vmqy"));
    child<QLabel>("elExpandableVolume")->setText(source);
    child<QLabel>("elExpandableTarget")->setText(target);
    auto* copy = child<QPushButton>("btnCopyExpandable");
    copy->setEnabled(true);
    // The engine writes part of the copy before it answers.
    engine.duringProgress = [&](vmq::EngineProgressCallback) { std::ofstream(target.toStdString()) << "teil"; };
    const QString failed = "error: Der Kopiervorgang konnte nicht abgeschlossen werden!<br><br>"
        + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(7));
    struct Case {
        const char* what;
        int32_t result;
        bool targetBefore;
        QString told;
        bool targetAfter;
    } cases[] = {
        { "copied", 0, false,
            "info: Das Wachsende Laufwerk<br><b><i>Wachsend.vmqy</i></b><br>konnte erfolgreich nach<br><b><i>" + target
                + "</i></b><br>kopiert werden.",
            true },
        { "failed into a new file", 7, false, failed, false },
        { "failed over an existing file", 7, true, failed, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(target);
        if (c.targetBefore)
            std::ofstream(target.toStdString()) << "alt";
        engine.results["CopyExpandableVolume"] = c.result;
        engine.calls.clear();
        told.clear();
        copy->click();
        EXPECT_EQ(engine.calls, (std::vector<std::string> { "CopyExpandableVolume(" + source.toStdString() + "," + target.toStdString() + ")" }));
        EXPECT_EQ(told, QStringList { c.told });
        EXPECT_EQ(QFile::exists(target), c.targetAfter);
    }
}

TEST_F(ToolsPageAlone, TheExpandableCopyRefusesOldAndNonGrowingDrives)
{
    const std::string drive = root.sub("plain.vmqy");
    QFile file(QString::fromStdString(drive));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not sparse");
    file.close();
    choose(QString::fromStdString(drive));
    auto* volume = child<QLabel>("elExpandableVolume");
    auto* target = child<QPushButton>("btnCopyExpandableTarget");

    services.holdsDrive(drive, 5);
    child<QPushButton>("btnSelectExpandable")->click();
    EXPECT_TRUE(told.contains("error: Das Laufwerk muss mindestens mit Velmorande Quor Version 6 erstellt worden sein!"))
        << told.join('\n').toStdString();
    EXPECT_TRUE(volume->text().isEmpty());
    EXPECT_FALSE(target->isEnabled());

    services.holdsDrive(drive, 8);
    told.clear();
    child<QPushButton>("btnSelectExpandable")->click();
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].startsWith("error: Bei dem ausgewählten Laufwerk handelt es sich nicht um ein "
                                        "\"Wachsendes Laufwerk\"!"));
    EXPECT_TRUE(volume->text().isEmpty());
    EXPECT_FALSE(target->isEnabled());
}

} // namespace

// A second press of "Laufwerk kopieren ...", queued while the first copy reports progress, must
// find the page's buttons and its tabs disabled.
TEST_F(ToolsPageAlone, ASecondPressWhileAGrowingDriveIsCopiedStartsNoSecondCopy)
{
    engine.duringProgress = [](vmq::EngineProgressCallback progress) {
        (void)EnginePressedAgain::Run("", "", progress, 0, 0, 0, 0, 0, 0);
    };
    ASSERT_TRUE(page.ShowToolsTab("Wachsende Laufwerke"));
    child<QLabel>("elExpandableVolume")->setText(QString::fromStdString(root.sub("Wachsend.vmqy")));
    child<QLabel>("elExpandableTarget")->setText(QString::fromStdString(root.sub("Kopie.vmqy")));
    auto* copy = child<QPushButton>("btnCopyExpandable");
    copy->setEnabled(true);
    EnginePressedAgain::Prepare(copy, { copy, child<QPushButton>("btnSelectExpandable"), child<QTabBar>("otsVerwaltung"),
        child<QPushButton>("btnCancelCopyExpandable") });
    copy->click();
    EXPECT_EQ(EnginePressedAgain::runs, 1);
    EXPECT_EQ(EnginePressedAgain::nested, 0);
    EXPECT_EQ(EnginePressedAgain::enabledDuring, (std::vector<bool> { false, false, false, true }));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(child<QTabBar>("otsVerwaltung")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnCancelCopyExpandable")->isHidden());
}
