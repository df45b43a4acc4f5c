// The create wizard alone, over the services made for a test: no window, no engine.

#include "AreaServices.h"
#include "support/FakeDriveEngine.h"
#include "mainwindow/create/CreateWizard.h"
#include "credentials/TfmKeyDisk.h"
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

class CreateWizardAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.loaded = false;
        services.messages.onTold = [this](const QString& line) {
            for (const char* kind : { "error: ", "warning: " })
                if (line.startsWith(kind))
                    errors.push_back(line.mid(QString(kind).size()));
        };
        // Which key source was asked, in order: the card and the token by the key host, the
        // password and the key file by their dialogs, each cancelled.
        dialogs.onDialog([this](QDialog& d) {
            if (qobject_cast<vmq::TfmNewPwd*>(&d) || qobject_cast<vmq::TPasswordDlg*>(&d))
                keysAsked().push_back("password");
            else if (qobject_cast<vmq::TfmKeyDisk*>(&d))
                keysAsked().push_back("key file");
            return int(QDialog::Rejected);
        });
        folders.DesktopFolder = q(dir.sub("Desktop"));
        folders.LauncherPath = q(dir.sub("Vagant/VMQuorVagant"));
        folders.LauncherPresent = true;
        fs::create_directories(dir.sub("Vagant"));
        std::ofstream(dir.sub("Vagant/VMQuorVagant")) << "launcher";
        drive = dir.sub("Safe.vmqy");
        std::ofstream(drive) << "drive";
        services.holdsDrive(drive, 5);
        services.chooser.drive = q(drive);
        carrier = dir.sub("Bilder/Urlaub.jpg");
        fs::create_directories(dir.sub("Bilder"));
        std::ofstream(carrier) << "picture";
        makeWizard();
    }
    // A new wizard over the services (its messages: `messages`, else the recording ones).
    void makeWizard(vmq::MessageDialogs* messages = nullptr)
    {
        wizard = std::make_unique<CreateWizard>(CreateWizardServices { engine, services.drives, services.openDrives,
            services.keys, services.desktop, messages ? *messages : services.messages, services.options,
            services.slotTable, services.slotChoice, services.chooser, services.favourites, services.startChoice });
        QObject::connect(wizard.get(), &CreateWizard::pageWanted, [this](int page) { pagesShown.push_back(page); });
        wizard->SetStartFolders(folders);
        wizard->ResetCreateWizard();
    }
    std::vector<std::string>& keysAsked() { return services.keyHost.asked; }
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
        ASSERT_EQ(wizard->Status(), 3) << (errors.empty() ? "" : errors.back().toStdString());
    }

    // An engine that measures the target's folder: up to 1 GB a drive.
    void lendEngine()
    {
        engine.loaded = true;
        engine.maxVolumeSizeInKByte = int64_t(1) << 20;
        // Every device is there; no target takes growing drives.
        engine.everyDevicePresent = true;
        engine.results["DoesDriveSupportExpandable"] = 1;
        folders.LargestDriveSize = int64_t(1) << 30;
        wizard->SetStartFolders(folders);
    }

    vmqtest::TempSystemRoot dir;
    vmqtest::FakeDriveEngine engine;
    vmqtest::AreaServices services { engine };
    vmq::ScriptedDialogs dialogs;
    CreateWizardFolders folders;
    std::vector<QString> errors; // errors and warnings, as told
    std::vector<int> pagesShown;
    std::unique_ptr<CreateWizard> wizard;
    std::string drive, carrier;
};

TEST_F(CreateWizardAlone, TheCloudKindNeedsASyncFolderAndTheHomeChoicePicksTheKind)
{
    EXPECT_EQ(page(), "pnlWhat");
    wizard->btnNeuesLaufwerkClick();
    EXPECT_FALSE(child<QRadioButton>("rbCloud")->isEnabled());
    EXPECT_EQ(pagesShown.back(), 0);

    services.startChoice.choice = 3; // cloud without a folder: stays on the first step
    wizard->btnNeuesLaufwerkClick();
    EXPECT_EQ(page(), "pnlWhat");

    fs::create_directories(dir.sub("Dropbox"));
    services.slotChoice.cloudFolders = { q(dir.sub("Dropbox")) };
    bool shown = false;
    QObject::connect(wizard.get(), &CreateWizard::cloudServicesShown, [&](bool any) { shown = any; });
    wizard->ShowCloudServices(services.slotChoice.cloudFolders);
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
        makeWizard();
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
        errors.clear();
        child<QLineEdit>("edtGlueFilename")->setText(q(taken));
        Q_EMIT child<QLineEdit>("edtGlueFilename")->textEdited(q(taken));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Bitte wählen Sie einen anderen Dateinamen aus!");
        EXPECT_TRUE(child<QLineEdit>("edtGlueFilename")->text().isEmpty());
        EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
    }
}

TEST_F(CreateWizardAlone, ADriveIsNoCarrier)
{
    services.holdsDrive(carrier, 5, 0);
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
        makeWizard();
        services.openClose->probes.erase(second);
        services.drives.ForgetProbedVolumes();
        if (c.secondHolds)
            services.holdsDrive(second, c.secondHolds, 0);
        wizard->btnNeuesLaufwerkClick();
        forward();
        ASSERT_EQ(wizard->Status(), 1);
        const std::string previous = c.previousIsPartition ? first : file;
        services.messages.answer = vmq::mrYes;
        if (c.previousIsPartition)
            ASSERT_TRUE(wizard->TakeTargetPartition({ first, "-", 24 << 20 }));
        else
            ASSERT_TRUE(wizard->TakeTargetFile(q(file)));
        services.messages.answer = vmq::mrNo;
        EXPECT_FALSE(wizard->TakeTargetPartition({ second, "-", 24 << 20 }));
        EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(previous));
        EXPECT_FALSE(wizard->HiddenCompartment());
        wizard->EnterWizardStep(2);
        ASSERT_EQ(wizard->Status(), 2) << (errors.empty() ? "" : errors.back().toStdString());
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
    services.messages.answer = vmq::mrYes;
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
    services.messages.answer = vmq::mrYes;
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
    services.keyHost.tokenSupport = services.keyHost.cardSupport = true;
    struct Case {
        const char* choice;
        bool portableAfterwards;
    } cases[] = { { "rbToken", false }, { "rbSmartCard", false }, { "rbToken", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.portableAfterwards ? " then portable" : ""));
        makeWizard();
        wizard->btnNeuesLaufwerkClick();
        forward();
        ASSERT_TRUE(wizard->TakeTargetFile(q(dir.sub("Neu.vmqy"))));
        forward();
        ASSERT_EQ(wizard->Status(), 2) << (errors.empty() ? "" : errors.back().toStdString());
        child<QSpinBox>("sedtDiskSize")->setValue(16);
        forward();
        ASSERT_EQ(wizard->Status(), 3);
        child<QRadioButton>(c.choice)->click();
        keysAsked().clear();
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
        keysAsked().clear();
        forward();
        EXPECT_EQ(keysAsked(), std::vector<std::string> { "password" });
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
        makeWizard();
        wizard->btnNeuesLaufwerkClick();
        glueUpToTheResult(c.kind, carrier);
        ASSERT_EQ(child<QLineEdit>("edtGlueFilename")->text().toStdString(), c.proposed);

        services.messages.told.clear();
        services.messages.answers = { vmq::mrNo };
        forward();
        EXPECT_EQ(services.messages.told, QStringList { "question: " + c.question });
        EXPECT_EQ(wizard->Status(), 3);
        EXPECT_EQ(page(), "pnlGlueTargetDirectory");

        services.messages.told.clear();
        services.messages.answers = { vmq::mrYes };
        forward();
        EXPECT_EQ(services.messages.told, QStringList { "question: " + c.question });
        EXPECT_EQ(wizard->Status(), 4);
        // Back and on again: the same file was answered for.
        child<QPushButton>("btnBack")->click();
        services.messages.told.clear();
        forward();
        EXPECT_TRUE(services.messages.told.isEmpty()) << services.messages.told.join("|").toStdString();
        EXPECT_EQ(wizard->Status(), 4);
    }

    // Chosen in the save dialog: asked there, and not again when the step is left.
    const std::string second = dir.sub("Bilder/Zweites.jpg");
    std::ofstream(second) << "zweites Laufwerk";
    makeWizard();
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
        services.messages.told.clear();
        services.messages.answers = { answer };
        child<QPushButton>("btnGlueFilename")->click();
        EXPECT_EQ(services.messages.told, QStringList { "question: " + cases[0].question });
        EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text(), answer == vmq::mrYes ? q(second) : proposed);
    }
    services.messages.told.clear();
    forward();
    EXPECT_TRUE(services.messages.told.isEmpty()) << services.messages.told.join("|").toStdString();
    EXPECT_EQ(wizard->Status(), 4);
}

// The question for an existing drive file, in the real dialog: the button that changes nothing
// is the default, every caption shows whole, and no popup of the file dialog outlives it.
TEST_F(CreateWizardAlone, TheExistingFileQuestionDefaultsToCancelShowsWholeCaptionsAndNoPopupFloats)
{
    vmq::MessageDialogs real(nullptr);
    makeWizard(&real);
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
    ASSERT_FALSE(dialogs.messages().empty()) << "no question was asked" << services.messages.told.join("|").toStdString();
    EXPECT_EQ(defaults.join("|").toStdString(), "Abbruch|focus: Abbruch");
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join("|").toStdString();
    EXPECT_TRUE(floating.isEmpty()) << floating.join("|").toStdString();
}
