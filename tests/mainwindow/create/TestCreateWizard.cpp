// The create wizard alone, over a host that records what it is asked: no window, no engine.

#include "RecordingMessages.h"
#include "support/FakeDriveEngine.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/create/CreateWizardHost.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "platform/DialogSeam.h"
#include "support/ColourShown.h"
#include "support/Screenshot.h"
#include "support/TempSystemRoot.h"
#include "support/Screenshot.h"
#include "core/TfmYesNoDlg.h"
#include "mainwindow/common/MessageDialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QAbstractItemView>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

struct RecordingWizardHost : CreateWizardHost {
    CreateWizardContext context;
    std::map<std::string, std::pair<int32_t, int64_t>> volumes; // path → version, offset
    std::vector<QString> errors; // errors and warnings, as told
    std::vector<int> pagesShown;
    int homeMode = 0;
    QString chosenDrive; // what the drive-file chooser puts into its field
    // Every question is answered No unless a test says otherwise; no button of a choice is taken.
    vmqtest::RecordingMessages messages;
    std::vector<std::string> keysAsked; // which key source was asked, in order

    vmq::SessionKeys session;
    vmq::KeyMaterial keys { session };

    RecordingWizardHost()
    {
        messages.onTold = [this](const QString& line) {
            for (const char* kind : { "error: ", "warning: " })
                if (line.startsWith(kind))
                    errors.push_back(line.mid(QString(kind).size()));
        };
    }
    CreateWizardContext WizardContext() override { return context; }
    vmq::KeyMaterial& Keys() override { return keys; }
    vmq::SessionKeys& Session() override { return session; }
    bool GetPassword(int, bool, const QString&) override { return asked("password"); }
    bool GetKeyDisk(bool) override { return asked("key file"); }
    bool GetTokenKey(int) override { return asked("token"); }
    bool GetCardKey(bool) override { return asked("card"); }
    bool asked(const char* source)
    {
        keysAsked.push_back(source);
        return false;
    }
    int32_t ProbeVolume(const std::string& path, int64_t& offset) override
    {
        const auto it = volumes.find(path);
        offset = it == volumes.end() ? -1 : it->second.second;
        return it == volumes.end() ? 0 : it->second.first;
    }
    bool ProbeNewFormat(const std::string& path, int64_t& offset) override { return ProbeVolume(path, offset) == 5; }
    void ForgetProbedVolumes() override { }
    bool IsFileOrDevicePresent(const std::string& path) override { return fs::exists(path); }
    bool IsDriveOpen(const std::string&, QString&) override { return false; }
    QString LastFreeLetter() override { return "Z"; }
    bool IsNetworkLetterInUse(char) override { return false; }
    bool MeasureOuterDrive(const std::string&, int64_t&, QString&) override { return false; }
    void ShowPage(int page) override { pagesShown.push_back(page); }
    void ReturnToPreviousPage() override { }
    int HomeWizardMode() override { return homeMode; }
    bool OpenInFileManager(const QString&) override { return true; }
    void RestartElevatedForWizard(const QString&) override { }
    void ChooseTargetPartition() override { }
    bool ChooseDriveFileForPage(QWidget* field, QPushButton*, const QString&) override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->setText(chosenDrive);
        return !chosenDrive.isEmpty();
    }
    bool FavouritePlaceFree() override { return false; }
    void OfferNewDrive(const QString&) override { }
    void OpenOfferedDrive() override { }
    void DefineOfferedDriveAsFavourite(bool) override { }
};

class CreateWizardAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.loaded = false;
        host.context.DesktopFolder = q(dir.sub("Desktop"));
        host.context.LauncherPath = q(dir.sub("Vagant/VMQuorVagant"));
        host.context.LauncherPresent = true;
        fs::create_directories(dir.sub("Vagant"));
        std::ofstream(dir.sub("Vagant/VMQuorVagant")) << "launcher";
        drive = dir.sub("Safe.vmqy");
        std::ofstream(drive) << "drive";
        host.volumes[drive] = { 5, 0 };
        host.chosenDrive = q(drive);
        carrier = dir.sub("Bilder/Urlaub.jpg");
        fs::create_directories(dir.sub("Bilder"));
        std::ofstream(carrier) << "picture";
        wizard = std::make_unique<CreateWizard>(engine, host, host.messages);
        wizard->ResetCreateWizard();
    }
    template <class T> T* child(const char* name) const
    {
        T* found = wizard->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString page() const { return child<QStackedWidget>("pnlWizard")->currentWidget()->objectName(); }
    void forward() { child<QPushButton>("btnForward")->click(); }
    // Up to the result's name, with the drive embedded in `front`.
    void glueUpToTheResult(const char* kind, const std::string& front)
    {
        child<QRadioButton>(kind)->click();
        forward();
        child<QPushButton>("btnSelectexistingQuorVolume")->click();
        forward();
        if (std::string(kind) == "rbGlueFile") {
            child<QLineEdit>("elFrontFile")->setText(q(front));
            Q_EMIT child<QLineEdit>("elFrontFile")->textEdited(q(front));
            forward();
        }
        ASSERT_EQ(wizard->Status(), 3) << (host.errors.empty() ? "" : host.errors.back().toStdString());
    }

    // An engine that measures the target's folder: up to 1 GB a drive.
    void lendEngine()
    {
        engine.loaded = true;
        engine.maxVolumeSizeInKByte = int64_t(1) << 20;
        // Every device is there; no target takes growing drives.
        engine.everyDevicePresent = true;
        engine.results["DoesDriveSupportExpandable"] = 1;
        host.context.LargestDriveSize = int64_t(1) << 30;
    }

    vmqtest::TempSystemRoot dir;
    vmqtest::FakeDriveEngine engine;
    RecordingWizardHost host;
    std::unique_ptr<CreateWizard> wizard;
    std::string drive, carrier;
    vmq::ScriptedDialogs dialogs;
};

TEST_F(CreateWizardAlone, TheCloudKindNeedsASyncFolderAndTheHomeChoicePicksTheKind)
{
    EXPECT_EQ(page(), "pnlWhat");
    wizard->btnNeuesLaufwerkClick();
    EXPECT_FALSE(child<QRadioButton>("rbCloud")->isEnabled());
    EXPECT_EQ(host.pagesShown.back(), 0);

    host.homeMode = 3; // cloud without a folder: stays on the first step
    wizard->btnNeuesLaufwerkClick();
    EXPECT_EQ(page(), "pnlWhat");

    fs::create_directories(dir.sub("Dropbox"));
    host.context.CloudFolders = { q(dir.sub("Dropbox")) };
    bool shown = false;
    QObject::connect(wizard.get(), &CreateWizard::cloudServicesShown, [&](bool any) { shown = any; });
    wizard->ShowCloudServices(host.context.CloudFolders);
    EXPECT_TRUE(shown);
    wizard->btnNeuesLaufwerkClick();
    EXPECT_TRUE(child<QRadioButton>("rbCloud")->isChecked());
    EXPECT_EQ(page(), "pnlSelectCloudService");
}

// Where the glued result is proposed: on the desktop by the carrier's (behind the launcher: the
// drive's) name, else beside the carrier.
TEST_F(CreateWizardAlone, TheGluedResultsNameIsProposedByTheCarrier)
{
    struct Case {
        const char* kind;
        bool desktop;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "rbGlueFile", true, dir.sub("Desktop/Urlaub_.jpg") },
        { "rbGlueFile", false, dir.sub("Bilder/Urlaub_.jpg") },
        { "rbSelfGlueFile", true, dir.sub("Desktop/Safe_") },
        { "rbSelfGlueFile", false, dir.sub("Vagant/VMQuorVagant_") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.desktop ? " with desktop" : " without desktop"));
        if (c.desktop)
            fs::create_directories(dir.sub("Desktop"));
        else
            fs::remove_all(dir.sub("Desktop"));
        wizard = std::make_unique<CreateWizard>(engine, host, host.messages);
        wizard->ResetCreateWizard();
        wizard->btnNeuesLaufwerkClick();
        glueUpToTheResult(c.kind, carrier);
        EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text().toStdString(), c.expected);
    }
}

TEST_F(CreateWizardAlone, TheResultMayNotBeTheCarrierOrTheDrive)
{
    wizard->btnNeuesLaufwerkClick();
    glueUpToTheResult("rbGlueFile", carrier);
    for (const std::string& taken : { carrier, drive }) {
        SCOPED_TRACE(taken);
        host.errors.clear();
        child<QLineEdit>("edtGlueFilename")->setText(q(taken));
        Q_EMIT child<QLineEdit>("edtGlueFilename")->textEdited(q(taken));
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], "Bitte wählen Sie einen anderen Dateinamen aus!");
        EXPECT_TRUE(child<QLineEdit>("edtGlueFilename")->text().isEmpty());
        EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
    }
}

TEST_F(CreateWizardAlone, ADriveIsNoCarrier)
{
    host.volumes[carrier] = { 5, 0 };
    wizard->btnNeuesLaufwerkClick();
    child<QRadioButton>("rbGlueFile")->click();
    forward();
    child<QPushButton>("btnSelectexistingQuorVolume")->click();
    forward();
    child<QLineEdit>("elFrontFile")->setText(q(carrier));
    Q_EMIT child<QLineEdit>("elFrontFile")->textEdited(q(carrier));
    EXPECT_TRUE(child<QLineEdit>("elFrontFile")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
}

} // namespace

namespace {

// A choice the user refuses leaves the target chosen before exactly as it was: what the target
// step shows is what the size step measures and the creation writes.
TEST_F(CreateWizardAlone, ARefusedPartitionLeavesThePreviousTargetAsItWas)
{
    lendEngine();
    const std::string file = dir.sub("Neu.vmqy");
    const std::string first = dir.sub("disk1part1"), second = dir.sub("disk1part2");
    for (const std::string& device : { first, second }) {
        std::ofstream(device).close();
        fs::resize_file(device, 24 << 20);
    }
    struct Case {
        const char* what;
        bool previousIsPartition;
        int32_t secondHolds; // the format version of a drive on the second partition, 0: none
    } cases[] = {
        { "Abbruch in the overwrite question", false, 5 },
        { "a drive of an old format", false, 4 },
        { "Nein to converting the partition", true, 0 },
        { "Abbruch after a partition", true, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wizard = std::make_unique<CreateWizard>(engine, host, host.messages);
        wizard->ResetCreateWizard();
        host.volumes.erase(second);
        if (c.secondHolds)
            host.volumes[second] = { c.secondHolds, 0 };
        wizard->btnNeuesLaufwerkClick();
        forward();
        ASSERT_EQ(wizard->Status(), 1);
        const std::string previous = c.previousIsPartition ? first : file;
        host.messages.answer = vmq::mrYes;
        if (c.previousIsPartition)
            ASSERT_TRUE(wizard->TakeTargetPartition({ first, "-", 24 << 20 }));
        else
            ASSERT_TRUE(wizard->TakeTargetFile(q(file)));
        host.messages.answer = vmq::mrNo;
        EXPECT_FALSE(wizard->TakeTargetPartition({ second, "-", 24 << 20 }));
        EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(previous));
        EXPECT_FALSE(wizard->HiddenCompartment());
        wizard->EnterWizardStep(2);
        ASSERT_EQ(wizard->Status(), 2) << (host.errors.empty() ? "" : host.errors.back().toStdString());
        // A partition fills itself: its size cannot be chosen.
        EXPECT_EQ(child<QWidget>("sedtDiskSize")->isEnabled(), !c.previousIsPartition);
    }
}

// The summary of a partition names the partition and its disk from the device path, as it names
// a file and its folder; nothing of the program's own folder.
TEST_F(CreateWizardAlone, ThePartitionsSummaryNamesItFromItsDevicePath)
{
    lendEngine();
    wizard->btnNeuesLaufwerkClick();
    forward();
    host.messages.answer = vmq::mrYes;
    ASSERT_TRUE(wizard->TakeTargetPartition({ "\\Device\\Harddisk1\\Partition2", "-", 24 << 20 }));
    wizard->EnterWizardStep(4);
    EXPECT_EQ(child<QLabel>("lblName")->text(), "Partition2");
    EXPECT_EQ(child<QLabel>("lblZielverzeichnis")->text(), "\\Device\\Harddisk1");
}

// The size step of a partition warns, white on red, that the whole partition is used.
TEST_F(CreateWizardAlone, ThePartitionsSizeHelpShowsItsWarningWhiteOnRed)
{
    lendEngine();
    wizard->btnNeuesLaufwerkClick();
    forward();
    host.messages.answer = vmq::mrYes;
    ASSERT_TRUE(wizard->TakeTargetPartition({ dir.sub("disk1part1"), "-", 24 << 20 }));
    forward();
    ASSERT_EQ(wizard->Status(), 2);
    auto* help = child<QTextEdit>("mmo");
    help->resize(400, 300);
    vmqtest::saveShot(*help, "wizard-partition-size-help");
    EXPECT_TRUE(vmqtest::showsWhiteOnRed(*help->viewport()));
}

// Step 3 is never left without a protection and its key: dropping the card or token choice
// (back on the first step, or on the portable kind's size step) leaves the password chosen.
TEST_F(CreateWizardAlone, TheProtectionStepIsNeverLeftWithoutAKey)
{
    lendEngine();
    host.context.TokenSupport = host.context.CardSupport = true;
    struct Case {
        const char* choice;
        bool portableAfterwards;
    } cases[] = { { "rbToken", false }, { "rbSmartCard", false }, { "rbToken", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.portableAfterwards ? " then portable" : ""));
        wizard = std::make_unique<CreateWizard>(engine, host, host.messages);
        wizard->ResetCreateWizard();
        wizard->btnNeuesLaufwerkClick();
        forward();
        ASSERT_TRUE(wizard->TakeTargetFile(q(dir.sub("Neu.vmqy"))));
        forward();
        ASSERT_EQ(wizard->Status(), 2) << (host.errors.empty() ? "" : host.errors.back().toStdString());
        child<QSpinBox>("sedtDiskSize")->setValue(16);
        forward();
        ASSERT_EQ(wizard->Status(), 3);
        child<QRadioButton>(c.choice)->click();
        host.keysAsked.clear();
        forward(); // the key is refused: the step stays
        EXPECT_EQ(wizard->Status(), 3);
        for (int i = 0; i < 3; ++i)
            child<QPushButton>("btnBack")->click();
        ASSERT_EQ(wizard->Status(), 0);
        if (c.portableAfterwards)
            child<QRadioButton>("rbVagantQuorVolume")->click();
        forward();
        ASSERT_TRUE(wizard->TakeTargetFile(q(dir.sub(c.portableAfterwards ? "Reise.exe" : "Neu.vmqy"))));
        forward();
        child<QSpinBox>("sedtDiskSize")->setValue(16);
        forward();
        ASSERT_EQ(wizard->Status(), 3);
        EXPECT_FALSE(child<QRadioButton>(c.choice)->isChecked());
        EXPECT_TRUE(child<QRadioButton>("rbPasswort")->isChecked());
        host.keysAsked.clear();
        forward();
        EXPECT_EQ(host.keysAsked, std::vector<std::string> { "password" });
        EXPECT_EQ(wizard->Status(), 3) << "no key, no summary";
    }
}

} // namespace

// A glued result that exists as a file is replaced only after the question for its kind was
// answered "Ja"; "Nein" keeps the wizard on the result's step and the file as it was. A file
// chosen in the save dialog is asked about there, once.
TEST_F(CreateWizardAlone, AnExistingGluedResultIsReplacedOnlyAfterItsQuestion)
{
    const QString kQuestion = "<FONT bgcolor=\"#FF0000\" color=\"#FFFFFF\"> WARNUNG</FONT> Sie haben %1 gewählt.\r\n\r\n"
                              "Möchten Sie dieses Laufwerk überschreiben?\r\n\r\nBeim Überschreiben gehen alle "
                              "vorhandenen Daten verloren!";
    fs::create_directories(dir.sub("Desktop"));
    struct Case {
        const char* kind;
        std::string proposed;
        QString question;
    } cases[] = {
        { "rbGlueFile", dir.sub("Desktop/Urlaub_.jpg"), kQuestion.arg("ein bestehendes steganografisches Laufwerk") },
        { "rbSelfGlueFile", dir.sub("Desktop/Safe_"), kQuestion.arg("eine bestehende Vorivo Quor App") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::ofstream(c.proposed) << "erstes Laufwerk";
        wizard = std::make_unique<CreateWizard>(engine, host, host.messages);
        wizard->ResetCreateWizard();
        wizard->btnNeuesLaufwerkClick();
        glueUpToTheResult(c.kind, carrier);
        ASSERT_EQ(child<QLineEdit>("edtGlueFilename")->text().toStdString(), c.proposed);

        host.messages.told.clear();
        host.messages.answers = { vmq::mrNo };
        forward();
        EXPECT_EQ(host.messages.told, QStringList { "question: " + c.question });
        EXPECT_EQ(wizard->Status(), 3);
        EXPECT_EQ(page(), "pnlGlueTargetDirectory");

        host.messages.told.clear();
        host.messages.answers = { vmq::mrYes };
        forward();
        EXPECT_EQ(host.messages.told, QStringList { "question: " + c.question });
        EXPECT_EQ(wizard->Status(), 4);
        // Back and on again: the same file was answered for.
        child<QPushButton>("btnBack")->click();
        host.messages.told.clear();
        forward();
        EXPECT_TRUE(host.messages.told.isEmpty()) << host.messages.told.join("|").toStdString();
        EXPECT_EQ(wizard->Status(), 4);
    }

    // Chosen in the save dialog: asked there, and not again when the step is left.
    const std::string second = dir.sub("Bilder/Zweites.jpg");
    std::ofstream(second) << "zweites Laufwerk";
    wizard = std::make_unique<CreateWizard>(engine, host, host.messages);
    wizard->ResetCreateWizard();
    wizard->btnNeuesLaufwerkClick();
    glueUpToTheResult("rbGlueFile", carrier);
    const QString proposed = child<QLineEdit>("edtGlueFilename")->text();
    dialogs.onDialog([&](QDialog& d) {
        if (auto* save = qobject_cast<QFileDialog*>(&d)) {
            save->selectFile(q(second));
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    for (int answer : { int(vmq::mrNo), int(vmq::mrYes) }) {
        host.messages.told.clear();
        host.messages.answers = { answer };
        child<QPushButton>("btnGlueFilename")->click();
        EXPECT_EQ(host.messages.told, QStringList { "question: " + cases[0].question });
        EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text(), answer == vmq::mrYes ? q(second) : proposed);
    }
    host.messages.told.clear();
    forward();
    EXPECT_TRUE(host.messages.told.isEmpty()) << host.messages.told.join("|").toStdString();
    EXPECT_EQ(wizard->Status(), 4);
}

// The question for an existing drive file, in the real dialog: the button that changes nothing
// is the default, every caption shows whole, and no popup of the file dialog outlives it.
TEST_F(CreateWizardAlone, TheExistingFileQuestionDefaultsToCancelShowsWholeCaptionsAndNoPopupFloats)
{
    vmq::MessageDialogs real(nullptr);
    wizard = std::make_unique<CreateWizard>(engine, host, real);
    wizard->ResetCreateWizard();
    wizard->btnNeuesLaufwerkClick();
    forward();
    ASSERT_EQ(wizard->Status(), 1);
    bool popupShown = false;
    QStringList defaults, clipped, floating;
    const auto inspect = [&] {
        (void)QTest::qWaitFor([] { return qobject_cast<vmq::TfmYesNoDlg*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        auto* question = qobject_cast<vmq::TfmYesNoDlg*>(QApplication::activeModalWidget());
        if (!question) {
            ADD_FAILURE() << "the question did not come";
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowType() == Qt::Popup)
                floating << top->metaObject()->className();
        for (QPushButton* b : question->findChildren<QPushButton*>()) {
            if (!b->isVisible())
                continue;
            if (b->isDefault())
                defaults << b->text();
            if (b->width() < b->sizeHint().width())
                clipped << b->text();
        }
        if (auto* focus = qobject_cast<QPushButton*>(question->focusWidget()))
            defaults << "focus: " + focus->text();
        vmqtest::saveShot(*question, "existing-file-question");
        question->btnCancel->click();
    };
    dialogs.onDialog([&](QDialog& d) {
        auto* chooser = qobject_cast<QFileDialog*>(&d);
        if (!chooser)
            return int(QDialog::Rejected);
        // The user types the start of the name; the file dialog's completer offers the file.
        chooser->setDirectory(q(dir.sub("")));
        auto* completer = chooser->findChild<QCompleter*>();
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        if (completer && name) {
            QTest::keyClicks(name, "Saf");
            (void)QTest::qWaitFor([&] { return completer->completionCount() > 0; }, 5000);
            completer->complete();
            popupShown = completer->popup()->isVisible();
        }
        QTest::keyClicks(name, "e.vmqy"); // and the rest of it, with the completer's list still open
        if (chooser->selectedFiles().value(0) != q(drive))
            chooser->selectFile(q(drive));
        // The question that follows is the real dialog, looked at once it runs.
        dialogs.setShowReal(true);
        QTimer::singleShot(0, inspect);
        return int(QDialog::Accepted);
    });
    child<QPushButton>("btnTargetDirectory")->click();
    EXPECT_TRUE(popupShown) << "the completer did not come up; the popup case is not tried";
    ASSERT_FALSE(dialogs.messages().empty()) << "no question was asked" << host.messages.told.join("|").toStdString();
    EXPECT_EQ(defaults.join("|").toStdString(), "Abbruch|focus: Abbruch");
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join("|").toStdString();
    EXPECT_TRUE(floating.isEmpty()) << floating.join("|").toStdString();
}
