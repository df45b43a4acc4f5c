// The create wizard of the main window over the real engine stand-in: its driver daemon runs in
// the test's own system root and the new drives are formatted and mounted through FUSE.

#include "TfmmainEngineFixture.h"

#include "core/EngineKeyText.h"
#include "credentials/PasswordEditWipe.h"
#include "mainwindow/CreationProgress.h"
#include "mainwindow/DriveSlots.h"
#include "platform/DriveLetters.h"
#include "platform/SystemRoot.h"

#include <QDir>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Shorthand used wherever a std::string path is passed to a Qt widget or call.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string property(vmq::TVMQEngine& engine, const std::string& path, const char* name)
{
    char buffer[64] = {};
    int32_t size = sizeof(buffer) - 1;
    if (engine.VMQGetNamedPropertyWithOffset(path.c_str(), name, buffer, &size, 0) != 0)
        return "<none>";
    return std::string(buffer, static_cast<size_t>(size));
}

class TfmmainCreate : public vmqtest::TfmmainEngineFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the hooks below use its dialogs.
        TfmmainEngineFixture::SetUp();
        // Questions are answered by a piece of their text; everything else is confirmed.
        dialogs.onMessage([this](const vmq::MessageRequest& m) {
            // Replies are tried in the map's key order, and the first needle found anywhere in the
            // message text decides the answer. A message that matches no needle is confirmed with
            // mrOk.
            for (const auto& [needle, result] : replies)
                if (m.text.contains(needle))
                    return vmq::MessageAnswer { result, false };
            return vmq::MessageAnswer { vmq::mrOk, false };
        });
        // Key dialogs: the new-password dialog gets the password twice, the password dialog once.
        dialogs.onDialog([this](QDialog& d) {
            // Records the class name of every dialog shown; tests compare these to tell the
            // new-password dialog from the password dialog and the favourite dialog.
            keyDialogs.push_back(d.metaObject()->className());
            auto* password = d.findChild<QLineEdit*>("edPassword");
            auto* repeat = d.findChild<QLineEdit*>("edRepeat");
            // A dialog with an edRepeat field gets newPassword in both fields; any other gets
            // oldPassword. oldPassword is empty until a test sets it, so a password dialog is
            // rejected until then.
            const QString text = repeat ? newPassword : oldPassword;
            if (!password || text.isEmpty()) {
                d.reject();
                return int(QDialog::Rejected);
            }
            password->setText(text);
            if (repeat)
                repeat->setText(text);
            // The two dialogs name their accept buttons differently. Clicking the button runs the
            // dialog's own checks, and the dialog's result is returned as if exec had returned it.
            QPushButton* ok = d.findChild<QPushButton*>(repeat ? "btnAccept" : "btnOK");
            ok->click();
            return d.result();
        });
    }
    // The window started, on the first step of the wizard.
    Tfmmain& started()
    {
        Tfmmain& w = window();
        // FormCreate must succeed before the new-drive button is clicked; the wizard then shows
        // its first page, pnlWhat.
        EXPECT_TRUE(w.FormCreate());
        child<QPushButton>(w, "btnNeuesLaufwerk")->click();
        EXPECT_EQ(w.pnlWizard->currentWidget(), w.pnlWhat);
        return w;
    }

    // From step 0 to the result page: a drive file of `mb` megabytes at `path`.
    void createFile(Tfmmain& w, const std::string& path, int mb, bool ultrafast = true)
    {
        // Steps through status 1 (target), 2 (size and ultrafast), 3 and 4, and the last click
        // creates the drive and reaches status 5. A failed ASSERT returns from this helper only,
        // so the calling test carries on after it.
        w.btnForward->click();
        ASSERT_EQ(w.Status(), 1);
        // TakeTargetFile must accept the path before forward becomes enabled.
        ASSERT_TRUE(w.TakeTargetFile(q(path)));
        ASSERT_TRUE(w.btnForward->isEnabled());
        w.btnForward->click();
        ASSERT_EQ(w.Status(), 2) << lastMessage();
        w.sedtDiskSize->setValue(mb);
        w.cbCreateUltrafast->setChecked(ultrafast);
        w.btnForward->click();
        ASSERT_EQ(w.Status(), 3);
        w.btnForward->click(); // asks for the new key
        ASSERT_EQ(w.Status(), 4);
        EXPECT_EQ(w.btnForward->text(), "&Fertigstellen");
        w.btnForward->click();
        ASSERT_EQ(w.Status(), 5);
    }

    // Text of the latest message, or empty when none was shown; failing asserts print it.
    std::string lastMessage() const
    {
        return dialogs.messages().empty() ? std::string() : dialogs.lastMessage().text.toStdString();
    }

    vmq::ScopedEditWipePause noWipePauses { [](int) { } };
    // Maps a substring of a question to the result it gets; when the map is empty, every message
    // is confirmed.
    std::map<QString, int> replies;
    QString newPassword = "Wald-und-Wiese-17";
    QString oldPassword;
    std::vector<std::string> keyDialogs;
};

// Result page text after a successful plain create. It starts with a CR LF pair, and tests compare
// it exactly.
const QString kCreated = "\r\nDas neue Velmorande Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das neue Laufwerk zu "
                         "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"";

} // namespace

TEST_F(TfmmainCreate, NewDriveOpensFromTheResultPageWithoutItsKeyAndLaterWithItsPassword)
{
    Tfmmain& w = started();
    // fx.sub places the file inside the test's own system root.
    const std::string drive = fx.sub("Neu.vmqy");
    createFile(w, drive, 32);
    EXPECT_EQ(w.lblFinish->text(), kCreated);
    EXPECT_EQ(w.btnForward->text(), "Ö&ffnen");
    EXPECT_TRUE(w.btnForward->isEnabled());
    EXPECT_FALSE(w.btnBack->isEnabled());
    EXPECT_EQ(w.btnCancel->text(), "Wizard zurücksetzen");
    EXPECT_FALSE(w.btnSpeicherort->isHidden());
    EXPECT_EQ(keyDialogs, std::vector<std::string> { "vmq::TfmNewPwd" });
    ASSERT_TRUE(fs::is_regular_file(drive));
    // Expected properties of a drive made with ultrafast checked and not expandable: the ID is 38
    // characters, QC is "1" and EP is "0". ExpandableDriveCarriesItsLargestSize shows EP turning
    // to "1".
    EXPECT_EQ(property(*w.Engine(), drive, "ID").size(), 38u);
    EXPECT_EQ(property(*w.Engine(), drive, "QC"), "1");
    EXPECT_EQ(property(*w.Engine(), drive, "EP"), "0");
    // The key is held, scrambled, for the countdown.
    ASSERT_TRUE(w.KeyMaterial().hasKey());
    // The plain password must not appear in the scrambled copy held in memory.
    EXPECT_EQ(w.KeyMaterial().scrambledCurrentKey().view().find("Wald"), std::string::npos);

    // Calling the timer slot once by hand moves the countdown to 9 seconds without waiting for the
    // timer.
    w.tmrClearPasswordAfterCreationTimer();
    EXPECT_EQ(w.lblForwardNotes->text(), "(9 Sekunden)");
    w.btnForward->click(); // "Öffnen"
    // Opening from the result page uses the held key, so the dialog count stays at one. Opening
    // also drops the key and stops the countdown timer.
    EXPECT_EQ(keyDialogs.size(), 1u) << "no key was asked for";
    EXPECT_EQ(w.Slots()[0].Path, drive);
    EXPECT_FALSE(w.KeyMaterial().hasKey());
    EXPECT_EQ(w.Status(), 0);
    // After opening, the window shows page 4 and the wizard is back at status 0.
    EXPECT_EQ(int(w.CurrentPage()), 4);
    EXPECT_FALSE(w.tmrClearPasswordAfterCreation->isActive());
    const char letter = w.Slots()[0].Letter[0];
    // Writing a file through the mount point and reading it back shows the new drive is formatted
    // and mounted.
    std::ofstream(vmq::DriveLetters::mountPoint(letter) + "/notiz.txt") << "Einkaufsliste";
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint(letter) + "/notiz.txt"), "Einkaufsliste");

    // Slot 0 is selected before UnmountDrive is called.
    w.SetSelectedSlot(0);
    ASSERT_TRUE(w.UnmountDrive(false));
    // From here on the password dialog receives the creation password, so the second open
    // succeeds.
    oldPassword = newPassword;
    w.SetFileToOpen(q(drive));
    // Opens the file named by SetFileToOpen through the label's click handler, which this time
    // asks for the password.
    w.lblTraegerdateiClick();
    ASSERT_EQ(w.Slots()[0].Path, drive) << lastMessage();
    EXPECT_EQ(keyDialogs.back(), "vmq::TPasswordDlg");
    // The note written before closing is still there after reopening.
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint(w.Slots()[0].Letter[0]) + "/notiz.txt"), "Einkaufsliste");
}

TEST_F(TfmmainCreate, AfterTheCountdownTheKeyIsGoneAndOpenIsDisabled)
{
    Tfmmain& w = started();
    createFile(w, fx.sub("Kurz.vmqy"), 16);
    ASSERT_EQ(w.btnForward->text(), "Ö&ffnen");
    // Ten ticks count 9 down to 0 with the key still held. The eleventh tick empties the note,
    // drops the key, disables "Öffnen" and stops the timer.
    for (int second = 9; second >= 0; --second) {
        w.tmrClearPasswordAfterCreationTimer();
        EXPECT_EQ(w.lblForwardNotes->text(), QString("(%1 Sekunden)").arg(second));
        EXPECT_TRUE(w.KeyMaterial().hasKey());
    }
    w.tmrClearPasswordAfterCreationTimer();
    EXPECT_TRUE(w.lblForwardNotes->text().isEmpty());
    EXPECT_FALSE(w.KeyMaterial().hasKey());
    EXPECT_FALSE(w.btnForward->isEnabled());
    EXPECT_FALSE(w.tmrClearPasswordAfterCreation->isActive());
    // Resetting leaves the wizard for the page shown before it.
    w.btnCancel->click();
    EXPECT_EQ(w.Status(), 0);
    EXPECT_EQ(int(w.CurrentPage()), 3);
    // The slot stays free because nothing was opened.
    EXPECT_TRUE(w.Slots()[0].IsFree());
}

TEST_F(TfmmainCreate, CancelWhileFormattingRemovesTheNewFileAndKeepsAnOverwrittenOne)
{
    Tfmmain& w = started();
    // A progress object is installed before the create so the test can hook its message pump. The
    // pump runs while the engine works, and clicks cancel once the estimate reports formatting and
    // the cancel button is visible.
    w.FCreateProgress = std::make_unique<vmq::TOperationProgress>(vmq::TOperationProgress::Creation);
    // Switched off for the one create that must finish.
    bool cancelWhileFormatting = true;
    w.FCreateProgress->SetMessagePump([&] {
        if (cancelWhileFormatting && w.lblEstimate->text().startsWith("Der Formatiervorgang") &&
            !w.btnCancelCreation->isHidden())
            w.btnCancelCreation->click();
    });

    const std::string fresh = fx.sub("Abbruch.vmqy");
    // Made with ultrafast off, as is every run in this test that is cancelled while formatting.
    createFile(w, fresh, 16, false);
    EXPECT_EQ(w.lblFinish->text(), "Sie haben den Erstellvorgang abgebrochen");
    // The cancelled new file is removed, and the cancel button is hidden again.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(w.btnCancelCreation->isHidden());
    EXPECT_EQ(w.btnForward->text(), "&Abbruch");
    w.btnForward->click(); // opens nothing, back home
    EXPECT_EQ(int(w.CurrentPage()), 3);
    EXPECT_TRUE(w.Slots()[0].IsFree());
    EXPECT_EQ(w.Status(), 0);

    // An existing drive chosen for overwriting stays as it was.
    const std::string old = fx.sub("Alt.vmqy");
    // The first create of Alt.vmqy must finish, so cancelling is off, and it is made with
    // ultrafast on.
    cancelWhileFormatting = false;
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    createFile(w, old, 16);
    ASSERT_EQ(w.lblFinish->text(), kCreated);
    w.btnCancel->click();
    cancelWhileFormatting = true;
    // The file's bytes before the cancelled overwrite, compared with its bytes afterwards.
    const std::string before = vmqtest::readFile(old);
    replies["Möchten Sie dieses Laufwerk überschreiben"] = vmq::mrYes; // it was made ultra-fast
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    createFile(w, old, 16, false);
    EXPECT_EQ(w.lblFinish->text(), "Sie haben den Erstellvorgang abgebrochen");
    EXPECT_EQ(vmqtest::readFile(old), before);
    // No file with ".neu" in its name is left beside the drive after the cancel.
    for (const auto& entry : fs::directory_iterator(fs::path(old).parent_path()))
        EXPECT_EQ(entry.path().string().find(".neu"), std::string::npos) << entry.path();
}

TEST_F(TfmmainCreate, TargetsThatAreNotTaken)
{
    Tfmmain& w = started();
    const std::string open = fx.sub("Offen.vmqy");
    createFile(w, open, 16);
    w.btnForward->click(); // opens it in slot 0
    ASSERT_EQ(w.Slots()[0].Path, open);
    const std::string plain = fx.sub("Urlaub.txt");
    std::ofstream(plain) << "kein Laufwerk";

    // Each target paired with the start of the message it must raise; the first message quotes the
    // letter that slot 0 received.
    struct Case {
        std::string path;
        QString message;
    } cases[] = {
        { open, QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(w.Slots()[0].Letter)) },
        { "\\\\server\\freigabe\\Neu.vmqy", "<b>UNC-Pfadangaben nicht erlaubt!</b>" },
        { plain, "Entweder ist die Datei durch eine andere Anwendung blockiert" },
    };
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Messages are cleared so lastMessage is the one raised by this target.
        dialogs.clear();
        EXPECT_FALSE(w.TakeTargetFile(q(c.path)));
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_TRUE(dialogs.lastMessage().text.startsWith(c.message)) << lastMessage();
        // A refused target is never shown as the selection.
        EXPECT_NE(w.DirectorySelected->text(), q(c.path));
    }
    // Without a chosen target "Weiter" stays disabled.
    w.EnterWizardStep(1);
    EXPECT_FALSE(w.btnForward->isEnabled());
}

TEST_F(TfmmainCreate, HiddenCompartmentInAnExistingDrive)
{
    Tfmmain& w = started();
    const std::string outer = fx.sub("Aussen.vmqy");
    // The outer drive gets its own password, which is later given as the administrator password.
    newPassword = "aussen-Passwort-1";
    createFile(w, outer, 32, false);
    ASSERT_EQ(w.lblFinish->text(), kCreated);
    w.btnCancel->click();

    replies["Möchten Sie diese Überschreiben"] = vmq::mrNo; // "Geheimfach erstellen"
    // Confirms the warning shown before a hidden compartment is created.
    replies["Sie sind im Begriff ein Geheimfach"] = vmq::mrYes;
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    w.btnForward->click();
    ASSERT_TRUE(w.TakeTargetFile(q(outer)));
    // Choosing an existing drive and answering No to overwriting switches the wizard to a hidden
    // compartment.
    EXPECT_TRUE(w.FHiddenCompartment);
    oldPassword = newPassword; // the administrator password of the outer drive
    // Forward from step 1 opens the outer drive with oldPassword to measure it, then closes it
    // again.
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 2) << lastMessage();
    EXPECT_EQ(w.steptext->text(), "Schritt 3: Wie groß soll das Geheimfach werden?");
    EXPECT_TRUE(w.Slots()[0].IsFree()) << "the outer drive is closed again after measuring";
    // The largest compartment size is below the outer 32 << 20 bytes. The proposed size is three
    // quarters of it, with integer division first: a maximum of 1002 gives 1002 / 4 * 3 = 750.
    const int64_t maximum = w.SizeChoice().Groesze();
    EXPECT_GT(maximum, 0);
    EXPECT_LT(maximum, int64_t(32) << 20);
    EXPECT_EQ(w.SizeChoice().TargetSize(), maximum / 4 * 3);
    // A compartment offers no ultrafast choice.
    EXPECT_TRUE(w.cbCreateUltrafast->isHidden());
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 3);
    EXPECT_TRUE(w.FlatGroupBox2->isHidden());

    // The outer password as the new key is refused.
    w.btnForward->click();
    EXPECT_EQ(w.Status(), 3);
    EXPECT_EQ(dialogs.lastMessage().text, "Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!");
    // The refusal also empties FOuterPassword.
    EXPECT_TRUE(w.FOuterPassword.empty());

    // Back to step 1 for the outer password again, then a key of its own.
    w.btnBack->click();
    // Two Back clicks go from step 3 to step 1. The next two forward clicks reopen the outer drive
    // with oldPassword and move on to step 3.
    w.btnBack->click();
    ASSERT_EQ(w.Status(), 1);
    w.btnForward->click();
    w.btnForward->click();
    // Set only now, so the new-password dialog on this click gets a key that differs from the
    // outer one.
    newPassword = "innen-Passwort-2";
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 4);
    EXPECT_FALSE(w.lblIsHiddenContainer->isHidden());
    w.btnForward->click();
    EXPECT_EQ(w.lblFinish->text(), "\r\nDas Geheimfach wurde erfolgreich erstellt.\r\nUm das Geheimfach zu nutzen, "
                                   "betätigen Sie bitte die Schaltfläche \"Öffnen\"")
        << lastMessage();
    // The outer drive, made without ultrafast, still reports QC "0".
    EXPECT_EQ(property(*w.Engine(), outer, "QC"), "0") << "the outer drive keeps its marks";
    const vmq::SecureString outerKey = vmq::EngineKeyText(vmq::SecureString("aussen-Passwort-1"));
    // The outer password, converted through EngineKeyText, still works on the outer drive; the
    // engine reports kind 1024 for it.
    EXPECT_EQ(w.Engine()->GetPasswordKindWithOffset(outer.c_str(), outerKey.c_str(), 0), 1024);
    w.btnForward->click(); // opens the compartment with the held key
    ASSERT_EQ(w.Slots()[0].Path, outer);
}

TEST_F(TfmmainCreate, PartitionLosesItsLetterAndOpens)
{
    Tfmmain& w = started();
    const std::string device = fx.sub("disk1part1");
    // An empty file grown to 24 << 20 = 25165824 bytes is given to the wizard as the partition's
    // device.
    std::ofstream(device).close();
    fs::resize_file(device, 24 << 20);
    const std::string oldRoot = fx.sub("altes-dateisystem");
    fs::create_directories(oldRoot);
    // Letter F is assigned to a folder so the partition carries a letter; after the create, F must
    // be unused.
    ASSERT_TRUE(vmq::DriveLetters::assign('F', oldRoot));
    replies["eine Partition in ein Quor Laufwerk umzuwandeln"] = vmq::mrYes;

    w.btnForward->click();
    // The partition is described by device path, letter and size in bytes.
    ASSERT_TRUE(w.TakeTargetPartition({ device, "F", 24 << 20 }));
    EXPECT_EQ(w.DirectorySelected->text(), q(device));
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 2) << lastMessage();
    // The size is fixed to the whole partition, and its spin box is disabled.
    EXPECT_EQ(w.SizeChoice().TargetSize(), 24 << 20);
    EXPECT_FALSE(w.sedtDiskSize->isEnabled());
    EXPECT_TRUE(w.btnForward->isEnabled());
    // Three forward clicks: to step 3, to step 4 with the new key, and the create itself.
    w.btnForward->click();
    w.btnForward->click();
    w.btnForward->click();
    ASSERT_EQ(w.lblFinish->text(), kCreated) << lastMessage();
    EXPECT_FALSE(vmq::DriveLetters::isUsed('F'));
    EXPECT_TRUE(w.btnSpeicherort->isHidden()) << "a partition has no folder to show";
    EXPECT_EQ(property(*w.Engine(), device, "QC"), "0");
    w.btnForward->click();
    // Forward on the result page opens the device in slot 0.
    EXPECT_EQ(w.Slots()[0].Path, device);
}

// Start-up and the first step, over the recording engine.
class TfmmainCreateStart : public vmqtest::TfmmainFixture { };

TEST_F(TfmmainCreateStart, SizeDefinitionsAreReadAtStart)
{
    // Section [1] renames its button and sets 20 MB. The non-numeric size in [2] and the size-less
    // caption in [4] leave those buttons reading "50 MB" and "4 GB". The lines end in CR LF.
    writeProgramFile("Sizedefinition.ini", "[1]\r\nCaption=Winzig\r\nMegabytes=20\r\n[2]\r\nMegabytes=abc\r\n[4]\r\nCaption=Nie\r\n");
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.sizeButtons[0]->text(), "Winzig");
    EXPECT_EQ(w.SizeChoice().Buttons()[0].Megabytes, 20);
    EXPECT_EQ(w.sizeButtons[1]->text(), "50 MB");
    EXPECT_EQ(w.sizeButtons[3]->text(), "4 GB");
    // With no earlier choice, the new-drive option is checked and no target is selected.
    EXPECT_TRUE(w.rbNewVolumeOrHidden->isChecked());
    EXPECT_EQ(w.DirectorySelected->text(), "Keine Auswahl");
}

TEST_F(TfmmainCreateStart, NtfsWithoutAdministratorRightsOffersFat)
{
    // Without administrator rights, asking for NTFS raises a question whose first button reads
    // "Neustart".
    services.isAdministrator = [] { return false; };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    child<QCheckBox>(w, "cbCreateAsNTFS")->setChecked(true);
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    struct Case {
        int answer;
        int step;
        bool fat;
    } cases[] = { { vmq::mrCancel, 0, false }, { vmq::mrNo, 1, true } }; // "Abbruch", "FAT"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case restarts at step 0 with a fresh message list and the scripted answer. Cancel
        // stays at step 0 with NTFS kept; No moves to step 1 with FAT forced and the file-system
        // group disabled.
        w.EnterWizardStep(0);
        dialogs.clear();
        dialogs.answer(c.answer);
        w.btnForward->click();
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages()[0].buttonCaptions.value(0), "Neustart");
        EXPECT_EQ(w.Status(), c.step);
        EXPECT_EQ(w.FFatInsteadOfNtfs, c.fat);
        EXPECT_EQ(w.agbFileSystem->isEnabled(), !c.fat);
    }
}

TEST_F(TfmmainCreate, NewDriveAsFavouriteStartsItsDefinitionInsteadOfOpening)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("Favorit.vmqy");
    createFile(w, drive, 16);
    ASSERT_FALSE(w.btnNewDriveAsFavorite->isHidden());
    // The favourite button shows the fast-access dialog instead of opening the drive, leaves slot
    // 0 free, drops the key and ends the wizard.
    w.btnNewDriveAsFavorite->click();
    EXPECT_EQ(keyDialogs.back(), "TfmFastAccess");
    EXPECT_TRUE(w.Slots()[0].IsFree());
    EXPECT_FALSE(w.KeyMaterial().hasKey());
    EXPECT_FALSE(w.FNewDriveAsFavourite);
    EXPECT_EQ(w.Status(), 0);
}

TEST_F(TfmmainCreate, NewPortableDriveIsGluedBehindTheLauncherAndOpens)
{
    // A launcher of 4096 'L' bytes in the program's Vagant folder; the created file must start
    // with exactly those bytes.
    QDir().mkpath(programFolder + "/Vagant");
    writeProgramFile("Vagant/VMQuorVagant", QByteArray(4096, 'L'));
    // The temporary folder must exist beforehand and be empty after the create.
    fs::create_directories(vmq::SystemRoot::tempFolder());
    Tfmmain& w = started();
    ASSERT_TRUE(w.btnSelfGlue->isEnabled());
    w.rbVagantQuorVolume->click();
    const std::string portable = fx.sub("Reise.exe");
    createFile(w, portable, 16, false);
    EXPECT_EQ(w.lblFinish->text(), "\r\nDas vorivo Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das Laufwerk zu "
                                   "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"")
        << lastMessage();
    EXPECT_EQ(vmqtest::readFile(portable).substr(0, 4096), std::string(4096, 'L'));
    // Every entry found fails the test, so the loop passes only when the folder is empty.
    for (const auto& entry : fs::directory_iterator(vmq::SystemRoot::tempFolder()))
        ADD_FAILURE() << "left in the temporary folder: " << entry.path();
    w.btnForward->click();
    EXPECT_EQ(w.Slots()[0].Path, portable);
    // Opening used the held key, so there is still only one key dialog.
    EXPECT_EQ(keyDialogs.size(), 1u);
}

TEST_F(TfmmainCreate, PortableFromAnExistingDriveSkipsTheCarrierStep)
{
    QDir().mkpath(programFolder + "/Vagant");
    writeProgramFile("Vagant/VMQuorVagant", QByteArray(4096, 'L'));
    fs::create_directories(vmq::SystemRoot::desktopFolder());
    Tfmmain& w = started();
    const std::string drive = fx.sub("Safe.vmqy");
    createFile(w, drive, 16, false);
    w.btnCancel->click();

    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    w.rbSelfGlueFile->click();
    w.btnForward->click();
    // Choosing an existing drive leads to the drive step, where forward stays disabled until a
    // file is entered.
    ASSERT_EQ(w.pnlWizard->currentWidget(), w.pnlDefineQuorLaufwerk);
    EXPECT_FALSE(w.btnForward->isEnabled());
    w.elBackFile->setText(q(drive));
    // setText does not emit textEdited, so the signal is sent by hand to run the window's check
    // that enables forward.
    Q_EMIT w.elBackFile->textEdited(q(drive));
    ASSERT_TRUE(w.btnForward->isEnabled());
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 3);
    // The launcher from the program folder becomes the front file. The result is proposed on the
    // desktop as the drive's base name with "_" appended.
    EXPECT_EQ(w.elFrontFile->text(), programFolder + "/Vagant/VMQuorVagant");
    const QString result = QDir(q(vmq::SystemRoot::desktopFolder())).filePath("Safe_");
    EXPECT_EQ(w.edtGlueFilename->text(), result);
    // Back from step 3 returns to step 1, skipping step 2.
    w.btnBack->click();
    EXPECT_EQ(w.Status(), 1);
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 3);
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 4);
    EXPECT_EQ(w.lblIsHiddenContainer->text(), "Vorivos Quor Laufwerk wird erstellt");
    w.btnForward->click();
    EXPECT_EQ(w.lblFinish->text(), "\r\nDas vorivo Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das Laufwerk zu "
                                   "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"")
        << lastMessage();
    EXPECT_TRUE(fs::is_regular_file(drive)) << "the original drive stays";
    oldPassword = newPassword; // gluing needs no key: opening asks for it
    w.btnForward->click();
    // The opened drive is the new portable file; the original is left alone.
    EXPECT_EQ(w.Slots()[0].Path, result.toStdString());
    EXPECT_EQ(keyDialogs.back(), "vmq::TPasswordDlg");
}

TEST_F(TfmmainCreate, ExpandableDriveCarriesItsLargestSize)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("Wachsend.vmqy");
    w.btnForward->click();
    ASSERT_TRUE(w.TakeTargetFile(q(drive)));
    w.btnForward->click();
    ASSERT_FALSE(w.cbCreateAsExpandable->isHidden());
    // Checking expandable hides the ultrafast box.
    w.cbCreateAsExpandable->setChecked(true);
    EXPECT_TRUE(w.cbCreateUltrafast->isHidden()) << "an expandable drive is always made quickly";
    // 64 MB appears later as the ES property "65536", which is 64 × 1024.
    w.sedtDiskSize->setValue(64);
    w.btnForward->click();
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 4);
    // The summary on step 4 names the expandable form and the file system.
    EXPECT_EQ(w.lblFormat->text(), "Als Wachsendes Laufwerk erstellen - Dateisystem FAT");
    w.btnForward->click();
    ASSERT_EQ(w.lblFinish->text(), kCreated) << lastMessage();
    EXPECT_EQ(property(*w.Engine(), drive, "QC"), "1");
    EXPECT_EQ(property(*w.Engine(), drive, "EP"), "1");
    EXPECT_EQ(property(*w.Engine(), drive, "ES"), "65536");
}

TEST_F(TfmmainCreate, CloudDriveGoesIntoTheServiceFolderAndIsLimitedToOneGigabyte)
{
    Tfmmain& w = started();
    const std::string sync = fx.sub("GoogleDrive");
    fs::create_directories(sync);
    // The first cloud folder is empty and the second is the created folder, so the first service
    // button is disabled and the second is checked.
    w.findChild<DriveSlots*>()->SetCloudFolders({ QString(), q(sync) }); // Dropbox not found, Google Drive found
    w.rbCloud->click();
    w.btnForward->click();
    ASSERT_EQ(w.pnlWizard->currentWidget(), w.pnlSelectCloudService);
    EXPECT_FALSE(w.rbCloudServices[0]->isEnabled());
    EXPECT_TRUE(w.rbCloudServices[1]->isChecked());
    EXPECT_EQ(w.elblCloud->text(), "Google Drive Verzeichnis");
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 2) << lastMessage();
    // The target is a file named after the service folder, inside a VelmorandeQuor folder that
    // this step creates.
    EXPECT_EQ(w.DirectorySelected->text(), q(sync + "/VelmorandeQuor/GoogleDrive.vmqy"));
    EXPECT_TRUE(fs::is_directory(sync + "/VelmorandeQuor"));
    // The size is capped at 1 << 30 bytes, and the special functions group is hidden.
    EXPECT_EQ(w.SizeChoice().Groesze(), int64_t(1) << 30);
    EXPECT_TRUE(w.agbSonderfunktionen->isHidden());
}

TEST_F(TfmmainCreate, SteganographicDriveHidesAnExistingDriveInAPicture)
{
    fs::create_directories(vmq::SystemRoot::desktopFolder());
    Tfmmain& w = started();
    const std::string drive = fx.sub("Tresor.vmqy");
    createFile(w, drive, 16, false);
    w.btnCancel->click();
    const std::string picture = fx.sub("Urlaub.jpg");
    // A 2048-byte file of 'J' is the picture; the result must start with these bytes.
    std::ofstream(picture, std::ios::binary) << std::string(2048, 'J');

    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    w.rbGlueFile->click();
    w.btnForward->click();
    w.elBackFile->setText(q(drive));
    Q_EMIT w.elBackFile->textEdited(q(drive));
    w.btnForward->click();
    ASSERT_EQ(w.pnlWizard->currentWidget(), w.pnlDefineGlueFile);
    // A drive is no carrier.
    w.elFrontFile->setText(q(drive));
    Q_EMIT w.elFrontFile->textEdited(q(drive));
    // Entering a drive as the carrier empties the field and keeps forward disabled.
    EXPECT_TRUE(w.elFrontFile->text().isEmpty());
    EXPECT_FALSE(w.btnForward->isEnabled());
    w.elFrontFile->setText(q(picture));
    Q_EMIT w.elFrontFile->textEdited(q(picture));
    ASSERT_TRUE(w.btnForward->isEnabled());
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 3);
    // The result is proposed on the desktop as the picture's base name with "_", keeping ".jpg".
    const QString result = QDir(q(vmq::SystemRoot::desktopFolder())).filePath("Urlaub_.jpg");
    EXPECT_EQ(w.edtGlueFilename->text(), result);
    w.btnForward->click();
    ASSERT_EQ(w.Status(), 4);
    // The last step names the picture in lblSchutz.
    EXPECT_EQ(w.lblSchutz->text(), q(picture));
    w.btnForward->click();
    EXPECT_EQ(w.lblFinish->text(), "\r\nDas steganografische Laufwerk wurde erfolgreich erstellt.\r\nUm das "
                                   "steganografische Laufwerk zu nutzen, betätigen Sie bitte die Schaltfläche "
                                   "\"Öffnen\"")
        << lastMessage();
    // The picture's bytes lead the result, and opening it asks for the password set at creation.
    EXPECT_EQ(vmqtest::readFile(result.toStdString()).substr(0, 2048), std::string(2048, 'J'));
    oldPassword = newPassword;
    w.btnForward->click();
    EXPECT_EQ(w.Slots()[0].Path, result.toStdString());
}

TEST_F(TfmmainCreateStart, FilesDroppedOnTheCreateButtonStartTheWizard)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_EQ(int(w.CurrentPage()), 3);
    // The dropped URL points to a file this test does not create.
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(programFolder + "/Daten.vmqy") });
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child<QPushButton>(w, "btnNeuesLaufwerk"), &enter);
    // The drag enter is accepted before the drop is sent to the same button.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child<QPushButton>(w, "btnNeuesLaufwerk"), &drop);
    // The drop starts the wizard on page 0 with its first panel, pnlWhat.
    EXPECT_EQ(int(w.CurrentPage()), 0);
    EXPECT_EQ(w.pnlWizard->currentWidget(), w.pnlWhat);
}

TEST_F(TfmmainCreate, TheFolderButtonTakesTheFileChosenInItsDialog)
{
    Tfmmain& w = started();
    w.btnForward->click();
    const std::string drive = fx.sub("Gewählt.vmqy");
    QString title, suffix;
    bool chosen = false;
    // Replaces the fixture's dialog hook for this test. Only a QFileDialog is answered: while
    // chosen is false it is rejected, and afterwards it selects the drive and accepts. Every call
    // keeps the dialog's title and default suffix.
    dialogs.onDialog([&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        if (!files)
            return int(QDialog::Rejected);
        title = files->windowTitle();
        suffix = files->defaultSuffix();
        if (!chosen) {
            d.reject();
            return int(QDialog::Rejected);
        }
        files->selectFile(q(drive));
        d.accept();
        return int(QDialog::Accepted);
    });
    w.btnTargetDirectory->click(); // cancelled: nothing changes
    EXPECT_EQ(title, "Pfad wählen und Dateiname eingeben oder wählen");
    // The dialog proposes the vmqy suffix for a name typed without one.
    EXPECT_EQ(suffix, "vmqy");
    EXPECT_NE(w.DirectorySelected->text(), q(drive));
    EXPECT_FALSE(w.btnForward->isEnabled());
    chosen = true;
    w.btnTargetDirectory->click();
    // An accepted choice becomes the selection and enables forward.
    EXPECT_EQ(w.DirectorySelected->text(), q(drive));
    EXPECT_TRUE(w.btnForward->isEnabled());
}
