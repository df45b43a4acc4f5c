// The create wizard of the main window over the real engine stand-in: its driver daemon runs in
// the test's own system root and the new drives are formatted and mounted through FUSE.

#include "EngineDrive.h"
#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"
#include "support/RichTextShown.h"
#include "support/EntropyMoves.h"
#include "support/Screenshot.h"

#include "core/EngineKeyText.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/TfmKeyDisk.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/common/CreationProgress.h"
#include "mainwindow/create/DriveCreation.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DriveLetters.h"
#include "platform/SystemRoot.h"
#include "mainwindow/create/DriveSizeChoice.h"

#include <QDir>
#include <QFileInfo>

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
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QTextEdit>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace vmqtest;

namespace fs = std::filesystem;

namespace {

// Converts through fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string property(vmq::TVMQEngine& engine, const std::string& path, const char* name)
{
    char buffer[64] = {};
    // The engine gets room for 63 bytes and writes back the length used, which builds the result
    // instead of a terminating zero.
    int32_t size = sizeof(buffer) - 1;
    if (engine.VMQGetNamedPropertyWithOffset(path.c_str(), name, buffer, &size, 0) != 0)
        return "<none>";
    return std::string(buffer, static_cast<size_t>(size));
}

class TfmmainCreate : public vmqtest::TfmmainEngineFixture {
protected:
    // Message boxes are answered by the first entry of replies whose key occurs in the text,
    // anything else with mrOk; key dialogs get newPassword or oldPassword.
    void SetUp() override
    {
        TfmmainEngineFixture::SetUp();
        // A skipped fixture installs no dialog handlers.
        if (IsSkipped())
            return;
        // Questions are answered by a piece of their text; everything else is confirmed.
        dialogs.onMessage([this](const vmq::MessageRequest& m) {
            // std::map walks its keys in QString order, so with overlapping keys the smallest one
            // that matches wins.
            for (const auto& [needle, result] : replies)
                if (m.text.contains(needle))
                    return vmq::MessageAnswer { result, false };
            return vmq::MessageAnswer { vmq::mrOk, false };
        });
        // Key dialogs: the new-password dialog gets the password twice, the password dialog once.
        dialogs.onDialog([this](QDialog& d) {
            // The class names let a test check which key dialogs appeared and how many.
            keyDialogs.push_back(d.metaObject()->className());
            auto* password = d.findChild<QLineEdit*>("edPassword");
            auto* repeat = d.findChild<QLineEdit*>("edRepeat");
            // Only the new-password dialog has edRepeat; it gets newPassword twice, every other
            // key dialog gets oldPassword once.
            const QString text = repeat ? newPassword : oldPassword;
            // With oldPassword left empty the password dialog is rejected, so an open that asks
            // for a key fails.
            if (!password || text.isEmpty()) {
                d.reject();
                return int(QDialog::Rejected);
            }
            password->setText(text);
            if (repeat)
                repeat->setText(text);
            // The accept button is btnAccept in the new-password dialog and btnOK in the password
            // dialog.
            QPushButton* ok = d.findChild<QPushButton*>(repeat ? "btnAccept" : "btnOK");
            ok->click();
            // The result after the click tells whether the dialog accepted the text.
            return d.result();
        });
    }
    // The steganographic kind with `drive` chosen to embed: the wizard waits for the carrier.
    void embedDriveUpToTheCarrier(Tfmmain& w, const std::string& drive)
    {
        // Goes from the first step through the glue kind and the drive to embed, up to the page
        // asking for the carrier.
        child<QPushButton>(w, "btnNeuesLaufwerk")->click();
        child<QRadioButton>("rbGlueFile")->click();
        child<QPushButton>("btnForward")->click();
        child<QLineEdit>("elBackFile")->setText(q(drive));
        // setText emits no textEdited, so the signal the wizard listens to is raised by hand.
        Q_EMIT child<QLineEdit>("elBackFile")->textEdited(q(drive));
        child<QPushButton>("btnForward")->click();
    }
    // The window started, on the first step of the wizard.
    Tfmmain& started()
    {
        // Each test that uses this gets the window created and the wizard on step 0, page pnlWhat.
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        child<QPushButton>(w, "btnNeuesLaufwerk")->click();
        EXPECT_EQ(page(), "pnlWhat");
        return w;
    }

    // From step 0 to the result page: a drive file of `mb` megabytes at `path`.
    void createFile(Tfmmain& w, const std::string& path, int mb, bool ultrafast = true)
    {
        // Status counts the wizard steps: 1 target, 2 size, 3 key kind, 4 summary, 5 result.
        child<QPushButton>("btnForward")->click();
        ASSERT_EQ(w.Wizard().Status(), 1);
        // TakeTargetFile takes the path without the file dialog; a refused target would leave
        // Forward disabled.
        ASSERT_TRUE(wizard().TakeTargetFile(q(path)));
        ASSERT_TRUE(child<QPushButton>("btnForward")->isEnabled());
        child<QPushButton>("btnForward")->click();
        ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
        child<QSpinBox>("sedtDiskSize")->setValue(mb);
        // Without ultrafast the creation formats the drive, which the cancel test relies on to
        // find its moment.
        child<QCheckBox>("cbCreateUltrafast")->setChecked(ultrafast);
        child<QPushButton>("btnForward")->click();
        ASSERT_EQ(w.Wizard().Status(), 3);
        // The key dialog handler answers the new-password dialog with newPassword.
        child<QPushButton>("btnForward")->click(); // asks for the new key
        ASSERT_EQ(w.Wizard().Status(), 4);
        EXPECT_EQ(child<QPushButton>("btnForward")->text(), "&Fertigstellen");
        EXPECT_TRUE(child<QTextEdit>("mmo")->toPlainText().isEmpty()) << "the summary has no help text";
        // Fertigstellen runs the creation; when the click returns the result page is shown.
        child<QPushButton>("btnForward")->click();
        ASSERT_EQ(w.Wizard().Status(), 5);
        EXPECT_TRUE(child<QTextEdit>("mmo")->toPlainText().isEmpty()) << "the result page has no help text";
    }

    std::string lastMessage() const
    {
        // An empty string when no message was shown, so it can stream into a failed assertion.
        return dialogs.messages().empty() ? std::string() : dialogs.lastMessage().text.toStdString();
    }

    vmq::ScopedEditWipePause noWipePauses { [](int) { } };
    // Keys are pieces of a message's text, values the button answer returned for it.
    std::map<QString, int> replies;
    QString newPassword = "Wald-und-Wiese-17";
    // Empty until a test needs the password dialog answered.
    QString oldPassword;
    std::vector<std::string> keyDialogs;
};

// The exact result text for a normal drive, with the leading and inner CR LF pairs.
const QString kCreated = "\r\nDas neue Velmorande Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das neue Laufwerk zu "
                         "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"";

} // namespace

TEST_F(TfmmainCreate, NewDriveOpensFromTheResultPageWithoutItsKeyAndLaterWithItsPassword)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("Neu.vmqy");
    createFile(w, drive, 32);
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), kCreated);
    EXPECT_EQ(child<QPushButton>("btnForward")->text(), "Ö&ffnen");
    EXPECT_TRUE(child<QPushButton>("btnForward")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnBack")->isEnabled());
    EXPECT_EQ(child<QPushButton>("btnCancel")->text(), "Wizard zurücksetzen");
    EXPECT_FALSE(child<QPushButton>("btnSpeicherort")->isHidden());
    // Creating asked for exactly one key: the new password.
    EXPECT_EQ(keyDialogs, std::vector<std::string> { "vmq::TfmNewPwd" });
    ASSERT_TRUE(fs::is_regular_file(drive));
    EXPECT_EQ(property(*w.Engine(), drive, "ID").size(), 38u);
    // QC is 1 with ultrafast chosen; the tests that create without it expect 0.
    EXPECT_EQ(property(*w.Engine(), drive, "QC"), "1");
    EXPECT_EQ(property(*w.Engine(), drive, "EP"), "0");
    // The key is held, scrambled, for the countdown.
    ASSERT_TRUE(w.Keys().Material().hasKey());
    // The held key's scrambled form does not contain the password text.
    EXPECT_EQ(w.Keys().Material().scrambledCurrentKey().view().find("Wald"), std::string::npos);

    // One timer tick by hand moves the countdown from ten to nine seconds.
    wizard().tmrClearPasswordAfterCreationTimer();
    EXPECT_EQ(child<QLabel>("lblForwardNotes")->text(), "(9 Sekunden)");
    child<QPushButton>("btnForward")->click(); // "Öffnen"
    // Öffnen uses the held key, so no password dialog comes up.
    EXPECT_EQ(keyDialogs.size(), 1u) << "no key was asked for";
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    EXPECT_FALSE(w.Keys().Material().hasKey());
    EXPECT_EQ(w.Wizard().Status(), 0);
    EXPECT_EQ(int(w.Nav().CurrentPage()), 4);
    // Opening ends the countdown: the timer stops and the key is dropped.
    EXPECT_FALSE(child<QTimer>("tmrClearPasswordAfterCreation")->isActive());
    const char letter = w.SlotsArea().Slots()[0].Letter[0];
    // Writing and reading a file through the mount point shows the drive is mounted and writable.
    std::ofstream(vmq::DriveLetters::mountPoint(letter) + "/notiz.txt") << "Einkaufsliste";
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint(letter) + "/notiz.txt"), "Einkaufsliste");

    w.SlotsArea().SetSelectedSlot(0);
    ASSERT_TRUE(w.Drives().UnmountDrive(false));
    // From here the password dialog is answered with the drive's own password.
    oldPassword = newPassword;
    w.Drives().SetFileToOpen(q(drive));
    // lblTraegerdateiClick opens the file set just before through SetFileToOpen.
    w.Drives().lblTraegerdateiClick();
    ASSERT_EQ(w.SlotsArea().Slots()[0].Path, drive) << lastMessage();
    EXPECT_EQ(keyDialogs.back(), "vmq::TPasswordDlg");
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint(w.SlotsArea().Slots()[0].Letter[0]) + "/notiz.txt"), "Einkaufsliste");
}

TEST_F(TfmmainCreate, AfterTheCountdownTheKeyIsGoneAndOpenIsDisabled)
{
    Tfmmain& w = started();
    createFile(w, fx.sub("Kurz.vmqy"), 16);
    ASSERT_EQ(child<QPushButton>("btnForward")->text(), "Ö&ffnen");
    // Ten ticks show 9 down to 0 seconds while the key is still held.
    for (int second = 9; second >= 0; --second) {
        wizard().tmrClearPasswordAfterCreationTimer();
        EXPECT_EQ(child<QLabel>("lblForwardNotes")->text(), QString("(%1 Sekunden)").arg(second));
        EXPECT_TRUE(w.Keys().Material().hasKey());
    }
    // The eleventh tick ends the countdown: the note empties, the key goes, Öffnen is disabled and
    // the timer stops.
    wizard().tmrClearPasswordAfterCreationTimer();
    EXPECT_TRUE(child<QLabel>("lblForwardNotes")->text().isEmpty());
    EXPECT_FALSE(w.Keys().Material().hasKey());
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
    EXPECT_FALSE(child<QTimer>("tmrClearPasswordAfterCreation")->isActive());
    // Resetting leaves the wizard for the page shown before it.
    child<QPushButton>("btnCancel")->click();
    EXPECT_EQ(w.Wizard().Status(), 0);
    // After a reset the navigation shows page 3, not page 4 as after opening a drive.
    EXPECT_EQ(int(w.Nav().CurrentPage()), 3);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
}

TEST_F(TfmmainCreate, CancelWhileFormattingRemovesTheNewFileAndKeepsAnOverwrittenOne)
{
    Tfmmain& w = started();
    bool cancelWhileFormatting = true;
    // The pump runs while the drive is made; it cancels once the estimate shows the formatting
    // phase and the cancel button is visible.
    wizard().CreateProgress().SetMessagePump([&] {
        if (cancelWhileFormatting && child<QLabel>("lblEstimate")->text().startsWith("Der Formatiervorgang") &&
            !child<QPushButton>("btnCancelCreation")->isHidden())
            child<QPushButton>("btnCancelCreation")->click();
    });

    const std::string fresh = fx.sub("Abbruch.vmqy");
    // Without ultrafast there is a formatting phase for the pump to cancel in.
    createFile(w, fresh, 16, false);
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), "Sie haben den Erstellvorgang abgebrochen");
    // A file the cancelled run created is removed.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(child<QPushButton>("btnCancelCreation")->isHidden());
    // After a cancel Forward reads "Abbruch" and opens nothing.
    EXPECT_EQ(child<QPushButton>("btnForward")->text(), "&Abbruch");
    child<QPushButton>("btnForward")->click(); // opens nothing, back home
    EXPECT_EQ(int(w.Nav().CurrentPage()), 3);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(w.Wizard().Status(), 0);

    // An existing drive chosen for overwriting stays as it was.
    const std::string old = fx.sub("Alt.vmqy");
    // The first pass over old must run to the end so that a drive exists to overwrite.
    cancelWhileFormatting = false;
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    createFile(w, old, 16);
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated);
    child<QPushButton>("btnCancel")->click();
    cancelWhileFormatting = true;
    const std::string before = vmqtest::readFile(old);
    // The overwrite question is answered with Yes so that the second, cancelled pass really
    // starts.
    replies["Möchten Sie dieses Laufwerk überschreiben"] = vmq::mrYes; // it was made ultra-fast
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    createFile(w, old, 16, false);
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), "Sie haben den Erstellvorgang abgebrochen");
    // The cancelled overwrite leaves the old drive byte for byte as it was.
    EXPECT_EQ(vmqtest::readFile(old), before);
    // No file whose name contains ".neu" may stay behind in the folder.
    for (const auto& entry : fs::directory_iterator(fs::path(old).parent_path()))
        EXPECT_EQ(entry.path().string().find(".neu"), std::string::npos) << entry.path();
}

TEST_F(TfmmainCreate, TargetsThatAreNotTaken)
{
    Tfmmain& w = started();
    const std::string open = fx.sub("Offen.vmqy");
    createFile(w, open, 16);
    // Forward on the result page opens the new drive in slot 0, so it is open when chosen as a
    // target below.
    child<QPushButton>("btnForward")->click(); // opens it in slot 0
    ASSERT_EQ(w.SlotsArea().Slots()[0].Path, open);
    const std::string plain = fx.sub("Urlaub.txt");
    std::ofstream(plain) << "kein Laufwerk";

    struct Case {
        std::string path;
        QString message;
    } cases[] = {
        { open, QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(w.SlotsArea().Slots()[0].Letter)) },
        { "\\\\server\\freigabe\\Neu.vmqy", "<b>UNC-Pfadangaben nicht erlaubt!</b>" },
        { plain, "Entweder ist die Datei durch eine andere Anwendung blockiert" },
    };
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        dialogs.clear();
        // Each refused target shows a message and leaves DirectorySelected without its path.
        EXPECT_FALSE(wizard().TakeTargetFile(q(c.path)));
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_TRUE(dialogs.lastMessage().text.startsWith(c.message)) << lastMessage();
        EXPECT_NE(child<QLabel>("DirectorySelected")->text(), q(c.path));
    }
    // Without a chosen target "Weiter" stays disabled.
    w.Wizard().EnterWizardStep(1);
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
}

TEST_F(TfmmainCreate, HiddenCompartmentInAnExistingDrive)
{
    Tfmmain& w = started();
    const std::string outer = fx.sub("Aussen.vmqy");
    newPassword = "aussen-Passwort-1";
    // The outer drive is made without ultrafast; its QC stays 0 at the end.
    createFile(w, outer, 32, false);
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated);
    child<QPushButton>("btnCancel")->click();

    // No to the overwrite question chooses a hidden compartment; Yes confirms it.
    replies["Möchten Sie diese Überschreiben"] = vmq::mrNo; // "Geheimfach erstellen"
    replies["Sie sind im Begriff ein Geheimfach"] = vmq::mrYes;
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    child<QPushButton>("btnForward")->click();
    ASSERT_TRUE(wizard().TakeTargetFile(q(outer)));
    EXPECT_TRUE(wizard().HiddenCompartment());
    // Taking the step opens the outer drive with its password to measure the room left in it.
    oldPassword = newPassword; // the administrator password of the outer drive
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
    EXPECT_EQ(child<QLabel>("steptext")->text(), "Schritt 3: Wie groß soll das Geheimfach werden?");
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree()) << "the outer drive is closed again after measuring";
    const int64_t maximum = wizard().SizeChoice().Groesze();
    EXPECT_GT(maximum, 0);
    // The room for the compartment is above zero and below the outer drive's 32 MB.
    EXPECT_LT(maximum, int64_t(32) << 20);
    // The division comes first: three quarters of the largest size, rounded down to a multiple of
    // 3.
    EXPECT_EQ(wizard().SizeChoice().TargetSize(), maximum / 4 * 3);
    EXPECT_TRUE(child<QCheckBox>("cbCreateUltrafast")->isHidden());
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 3);
    EXPECT_TRUE(child<QWidget>("FlatGroupBox2")->isHidden());

    // The outer password as the new key is refused.
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(w.Wizard().Status(), 3);
    EXPECT_EQ(dialogs.lastMessage().text, "Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!");
    // After the refusal the outer password is no longer held, so it must be asked for again.
    EXPECT_TRUE(!wizard().HoldsOuterPassword());

    // Back to step 1 for the outer password again, then a key of its own.
    child<QPushButton>("btnBack")->click();
    child<QPushButton>("btnBack")->click();
    ASSERT_EQ(w.Wizard().Status(), 1);
    child<QPushButton>("btnForward")->click();
    child<QPushButton>("btnForward")->click();
    newPassword = "innen-Passwort-2";
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 4);
    EXPECT_FALSE(child<QLabel>("lblIsHiddenContainer")->isHidden());
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), "\r\nDas Geheimfach wurde erfolgreich erstellt.\r\nUm das Geheimfach zu nutzen, "
                                   "betätigen Sie bitte die Schaltfläche \"Öffnen\"")
        << lastMessage();
    EXPECT_EQ(property(*w.Engine(), outer, "QC"), "0") << "the outer drive keeps its marks";
    const vmq::SecureString outerKey = vmq::EngineKeyText(vmq::SecureString("aussen-Passwort-1"));
    EXPECT_EQ(w.Engine()->GetPasswordKindWithOffset(outer.c_str(), outerKey.c_str(), 0), 1024);
    // The compartment lives inside the outer file, so the slot shows the outer path.
    child<QPushButton>("btnForward")->click(); // opens the compartment with the held key
    ASSERT_EQ(w.SlotsArea().Slots()[0].Path, outer);
}

TEST_F(TfmmainCreate, PartitionLosesItsLetterAndOpens)
{
    Tfmmain& w = started();
    // A regular file of 24 MB plays the partition; folder altes-dateisystem holds letter F.
    const std::string device = fx.sub("disk1part1");
    std::ofstream(device).close();
    fs::resize_file(device, 24 << 20);
    const std::string oldRoot = fx.sub("altes-dateisystem");
    fs::create_directories(oldRoot);
    ASSERT_TRUE(vmq::DriveLetters::assign('F', oldRoot));
    replies["eine Partition in ein Quor Laufwerk umzuwandeln"] = vmq::mrYes;

    child<QPushButton>("btnForward")->click();
    // The partition's size is fixed: the size step shows it with the spin box disabled and Forward
    // enabled.
    ASSERT_TRUE(w.Wizard().TakeTargetPartition({ device, "F", 24 << 20 }));
    EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(device));
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
    EXPECT_EQ(wizard().SizeChoice().TargetSize(), 24 << 20);
    EXPECT_FALSE(child<QSpinBox>("sedtDiskSize")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnForward")->isEnabled());
    // Three clicks pass steps 2, 3 and 4 to the result page.
    child<QPushButton>("btnForward")->click();
    child<QPushButton>("btnForward")->click();
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated) << lastMessage();
    // Converting the partition frees its letter F.
    EXPECT_FALSE(vmq::DriveLetters::isUsed('F'));
    EXPECT_TRUE(child<QPushButton>("btnSpeicherort")->isHidden()) << "a partition has no folder to show";
    EXPECT_EQ(property(*w.Engine(), device, "QC"), "0");
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, device);
}

// Start-up and the first step, over the recording engine.
class TfmmainCreateStart : public vmqtest::TfmmainFixture { };

TEST_F(TfmmainCreateStart, SizeDefinitionsAreReadAtStart)
{
    // Section 2 has a non-number and keeps its 50 MB caption; section 4 follows a missing section
    // 3 and is not read.
    writeProgramFile("Sizedefinition.ini", "[1]\r\nCaption=Winzig\r\nMegabytes=20\r\n[2]\r\nMegabytes=abc\r\n[4]\r\nCaption=Nie\r\n");
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(child<QPushButton>("size1")->text(), "Winzig");
    EXPECT_EQ(wizard().SizeChoice().Buttons()[0].Megabytes, 20);
    EXPECT_EQ(child<QPushButton>("size2")->text(), "50 MB");
    EXPECT_EQ(child<QPushButton>("size4")->text(), "4 GB");
    // With nothing chosen yet the normal kind is checked and no target is shown.
    EXPECT_TRUE(child<QRadioButton>("rbNewVolumeOrHidden")->isChecked());
    EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), "Keine Auswahl");
}

TEST_F(TfmmainCreateStart, NtfsWithoutAdministratorRightsOffersFat)
{
    // No administrator rights, so NTFS chosen in the settings makes the wizard ask first.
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
        // Each case starts again from step 0 with fresh messages and its own answer.
        w.Wizard().EnterWizardStep(0);
        dialogs.clear();
        dialogs.answer(c.answer);
        child<QPushButton>("btnForward")->click();
        ASSERT_FALSE(dialogs.messages().empty());
        // The question offers "Neustart" as its first button.
        EXPECT_EQ(dialogs.messages()[0].buttonCaptions.value(0), "Neustart");
        EXPECT_EQ(w.Wizard().Status(), c.step);
        EXPECT_EQ(w.Wizard().FatInsteadOfNtfs(), c.fat);
        EXPECT_EQ(child<QWidget>("agbFileSystem")->isEnabled(), !c.fat);
    }
}

TEST_F(TfmmainCreate, NewDriveAsFavouriteStartsItsDefinitionInsteadOfOpening)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("Favorit.vmqy");
    createFile(w, drive, 16);
    ASSERT_FALSE(child<QPushButton>("btnNewDriveAsFavorite")->isHidden());
    // The favourite button starts the fast-access dialog, which the key dialog handler rejects
    // since it has no edPassword.
    child<QPushButton>("btnNewDriveAsFavorite")->click();
    EXPECT_EQ(keyDialogs.back(), "TfmFastAccess");
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    // The held key is dropped and no drive is opened.
    EXPECT_FALSE(w.Keys().Material().hasKey());
    EXPECT_EQ(w.Wizard().Status(), 0);
}

TEST_F(TfmmainCreate, NewPortableDriveIsGluedBehindTheLauncherAndOpens)
{
    QDir().mkpath(programFolder + "/Vagant");
    // A 4096-byte launcher of 'L' bytes in the program folder's Vagant folder.
    writeProgramFile("Vagant/VMQuorVagant", QByteArray(4096, 'L'));
    ASSERT_FALSE(fs::exists(vmq::SystemRoot::tempFolder())) << "a fresh system root has no temporary folder yet";
    Tfmmain& w = started();
    ASSERT_TRUE(child<QPushButton>("btnSelfGlue")->isEnabled());
    child<QRadioButton>("rbVagantQuorVolume")->click();
    const std::string portable = fx.sub("Reise.exe");
    createFile(w, portable, 16, false);
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), "\r\nDas vorivo Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das Laufwerk zu "
                                   "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"")
        << lastMessage();
    // The portable drive starts with the launcher's bytes, the drive itself glued behind them.
    EXPECT_EQ(vmqtest::readFile(portable).substr(0, 4096), std::string(4096, 'L'));
    // Any file left in the temporary folder fails the test.
    for (const auto& entry : fs::directory_iterator(vmq::SystemRoot::tempFolder()))
        ADD_FAILURE() << "left in the temporary folder: " << entry.path();
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, portable);
    // Opening uses the held key: only the new-password dialog appeared.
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
    child<QPushButton>("btnCancel")->click();

    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    child<QRadioButton>("rbSelfGlueFile")->click();
    child<QPushButton>("btnForward")->click();
    // Forward stays disabled until the drive to take along is edited into elBackFile.
    ASSERT_EQ(page(), "pnlDefineQuorLaufwerk");
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
    child<QLineEdit>("elBackFile")->setText(q(drive));
    Q_EMIT child<QLineEdit>("elBackFile")->textEdited(q(drive));
    ASSERT_TRUE(child<QPushButton>("btnForward")->isEnabled());
    child<QPushButton>("btnForward")->click();
    // Taking an existing drive skips the size step and the carrier step, straight to step 3.
    ASSERT_EQ(w.Wizard().Status(), 3);
    EXPECT_EQ(child<QLineEdit>("elFrontFile")->text(), programFolder + "/Vagant/VMQuorVagant");
    const QString result = QDir(q(vmq::SystemRoot::desktopFolder())).filePath("Safe_");
    // The result is proposed on the desktop: the drive's stem with "_" and no extension.
    EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text(), result);
    child<QPushButton>("btnBack")->click();
    // Back from step 3 returns to step 1, skipping the size step too.
    EXPECT_EQ(w.Wizard().Status(), 1);
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 3);
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 4);
    EXPECT_EQ(child<QLabel>("lblIsHiddenContainer")->text(), "Vorivos Quor Laufwerk wird erstellt");
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), "\r\nDas vorivo Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das Laufwerk zu "
                                   "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"")
        << lastMessage();
    EXPECT_TRUE(fs::is_regular_file(drive)) << "the original drive stays";
    // Gluing uses no key, so opening the result asks for the drive's password.
    oldPassword = newPassword; // gluing needs no key: opening asks for it
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, result.toStdString());
    EXPECT_EQ(keyDialogs.back(), "vmq::TPasswordDlg");
}

TEST_F(TfmmainCreate, ExpandableDriveCarriesItsLargestSize)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("Wachsend.vmqy");
    child<QPushButton>("btnForward")->click();
    ASSERT_TRUE(wizard().TakeTargetFile(q(drive)));
    child<QPushButton>("btnForward")->click();
    ASSERT_FALSE(child<QCheckBox>("cbCreateAsExpandable")->isHidden());
    child<QCheckBox>("cbCreateAsExpandable")->setChecked(true);
    // Checking expandable hides ultrafast.
    EXPECT_TRUE(child<QCheckBox>("cbCreateUltrafast")->isHidden()) << "an expandable drive is always made quickly";
    child<QSpinBox>("sedtDiskSize")->setValue(64);
    child<QPushButton>("btnForward")->click();
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 4);
    EXPECT_EQ(child<QLabel>("lblFormat")->text(), "Als Wachsendes Laufwerk erstellen - Dateisystem ext4");
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated) << lastMessage();
    EXPECT_EQ(property(*w.Engine(), drive, "QC"), "1");
    EXPECT_EQ(property(*w.Engine(), drive, "EP"), "1");
    // ES holds the largest size in KB: 64 MB × 1024 = 65536.
    EXPECT_EQ(property(*w.Engine(), drive, "ES"), "65536");
}

TEST_F(TfmmainCreate, CloudDriveGoesIntoTheServiceFolderAndIsLimitedToOneGigabyte)
{
    Tfmmain& w = started();
    const std::string sync = fx.sub("GoogleDrive");
    fs::create_directories(sync);
    // No sync folder: the cloud kind cannot be chosen.
    EXPECT_FALSE(child<QRadioButton>("rbCloud")->isEnabled());
    // Empty entries count as no service found, so the cloud kind stays disabled.
    w.findChild<DriveSlots*>()->SetCloudFolders({ QString(), QString() });
    w.Wizard().btnNeuesLaufwerkClick();
    EXPECT_FALSE(child<QRadioButton>("rbCloud")->isEnabled());
    // The first entry belongs to the first service, the second to the other; only the second holds
    // a folder here.
    w.findChild<DriveSlots*>()->SetCloudFolders({ QString(), q(sync) }); // Dropbox not found, Google Drive found
    // btnNeuesLaufwerkClick reads the cloud folders again, which enables the cloud kind.
    w.Wizard().btnNeuesLaufwerkClick();
    ASSERT_TRUE(child<QRadioButton>("rbCloud")->isEnabled());
    child<QRadioButton>("rbCloud")->click();
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(page(), "pnlSelectCloudService");
    EXPECT_FALSE(child<QRadioButton>("rbDropBox")->isEnabled());
    // The service without a folder is disabled and the one found is checked.
    EXPECT_TRUE(child<QRadioButton>("rbGoogleDrive")->isChecked());
    EXPECT_EQ(child<QLabel>("elblCloud")->text(), "Google Drive Verzeichnis");
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
    // The drive goes into a VelmorandeQuor folder in the service folder, named after the service;
    // the folder is created.
    EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(sync + "/VelmorandeQuor/GoogleDrive.vmqy"));
    EXPECT_TRUE(fs::is_directory(sync + "/VelmorandeQuor"));
    // A cloud drive is limited to 1 GB.
    EXPECT_EQ(wizard().SizeChoice().Groesze(), int64_t(1) << 30);
    EXPECT_TRUE(child<QWidget>("agbSonderfunktionen")->isHidden());
}

TEST_F(TfmmainCreate, SteganographicDriveHidesAnExistingDriveInAPicture)
{
    fs::create_directories(vmq::SystemRoot::desktopFolder());
    Tfmmain& w = started();
    const std::string drive = fx.sub("Tresor.vmqy");
    createFile(w, drive, 16, false);
    child<QPushButton>("btnCancel")->click();
    const std::string picture = fx.sub("Urlaub.jpg");
    // A 2048-byte picture of 'J' bytes serves as the carrier.
    std::ofstream(picture, std::ios::binary) << std::string(2048, 'J');

    embedDriveUpToTheCarrier(w, drive);
    ASSERT_EQ(page(), "pnlDefineGlueFile");
    // A drive is no carrier.
    child<QLineEdit>("elFrontFile")->setText(q(drive));
    Q_EMIT child<QLineEdit>("elFrontFile")->textEdited(q(drive));
    // A drive given as carrier is refused: the field is cleared and Forward stays disabled.
    EXPECT_TRUE(child<QLineEdit>("elFrontFile")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
    child<QLineEdit>("elFrontFile")->setText(q(picture));
    Q_EMIT child<QLineEdit>("elFrontFile")->textEdited(q(picture));
    ASSERT_TRUE(child<QPushButton>("btnForward")->isEnabled());
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 3);
    // The result is proposed on the desktop: the carrier's stem with "_" and its extension.
    const QString result = QDir(q(vmq::SystemRoot::desktopFolder())).filePath("Urlaub_.jpg");
    EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text(), result);
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 4);
    EXPECT_EQ(child<QLabel>("lblSchutz")->text(), q(picture));
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), "\r\nDas steganografische Laufwerk wurde erfolgreich erstellt.\r\nUm das "
                                   "steganografische Laufwerk zu nutzen, betätigen Sie bitte die Schaltfläche "
                                   "\"Öffnen\"")
        << lastMessage();
    // The result starts with the picture's bytes.
    EXPECT_EQ(vmqtest::readFile(result.toStdString()).substr(0, 2048), std::string(2048, 'J'));
    // Opening the result asks for the password, answered by the drive's own.
    oldPassword = newPassword;
    child<QPushButton>("btnForward")->click();
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, result.toStdString());
}

// Without a desktop folder the result is proposed beside the carrier; the save dialog beside the
// name takes another one, with the carrier's extension, and never the carrier itself.
TEST_F(TfmmainCreate, TheGlueResultIsProposedBesideTheCarrierAndChosenInItsSaveDialog)
{
    Tfmmain& w = started();
    // Removing the desktop folder makes the proposal fall back beside the carrier.
    fs::remove_all(vmq::SystemRoot::desktopFolder());
    const std::string drive = fx.sub("Tresor.vmqy");
    createFile(w, drive, 16, false);
    child<QPushButton>("btnCancel")->click();
    const std::string picture = fx.sub("Bilder/Urlaub.jpg");
    fs::create_directories(fx.sub("Bilder"));
    std::ofstream(picture, std::ios::binary) << std::string(2048, 'J');

    embedDriveUpToTheCarrier(w, drive);
    child<QLineEdit>("elFrontFile")->setText(q(picture));
    Q_EMIT child<QLineEdit>("elFrontFile")->textEdited(q(picture));
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 3);
    EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text().toStdString(), fx.sub("Bilder/Urlaub_.jpg"));
    EXPECT_TRUE(child<QPushButton>("btnForward")->isEnabled());

    QString title, suffix, pick;
    // The save dialog handler records title and default suffix and picks whatever pick holds when
    // the button is clicked.
    dialogs.onDialog([&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        if (!files)
            return int(QDialog::Rejected);
        title = files->windowTitle();
        suffix = files->defaultSuffix();
        files->selectFile(pick);
        // done() sets the dialog's result so the wizard reads it as accepted.
        d.done(QDialog::Accepted); // past the dialog's own overwrite question
        return int(QDialog::Accepted);
    });
    pick = q(fx.sub("Ferien.jpg"));
    child<QPushButton>("btnGlueFilename")->click();
    EXPECT_EQ(title, "Speicherort festlegen");
    // The default suffix follows the carrier's extension.
    EXPECT_EQ(suffix, "jpg");
    EXPECT_EQ(child<QLineEdit>("edtGlueFilename")->text(), pick);
    EXPECT_TRUE(child<QPushButton>("btnForward")->isEnabled());
    pick = q(picture); // over the carrier: refused
    child<QPushButton>("btnGlueFilename")->click();
    EXPECT_EQ(lastMessage(), "Bitte wählen Sie einen anderen Dateinamen aus!");
    // Choosing the carrier itself empties the name and disables Forward.
    EXPECT_TRUE(child<QLineEdit>("edtGlueFilename")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
}

// A new drive protected by a new key file saved over an old one: the old file stays as it was
// until the drive is made with the new key (a wizard reset before leaves it untouched), then the
// new file takes its name and opens the new drive.
TEST_F(TfmmainCreate, ANewKeyFileOverAnOldOneReplacesItOnlyOnceTheDriveIsMade)
{
    Tfmmain& w = started();
    const std::string folder = fx.sub("Schluessel");
    fs::create_directories(folder);
    const std::string keyFile = folder + "/Schlüsseldatei.vmk";
    // 256 known bytes of the old key file to compare against later.
    std::string oldPool(256, '\0');
    for (size_t i = 0; i < oldPool.size(); ++i)
        oldPool[i] = char(i * 13 + 5);
    std::ofstream(keyFile, std::ios::binary) << oldPool;
    const auto contentOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto filesIn = [&] { return QDir(q(folder)).entryList(QDir::Files | QDir::Hidden); };
    // Yes to the existing-file question and to using the new key file at once.
    replies["gibt es bereits"] = vmq::mrYes;
    replies["Soll die neue Schlüsseldatei sofort benutzt werden?"] = vmq::mrYes;
    // The file dialog picks the old key file's path; the key-file dialog goes on and gets mouse
    // moves over its entropy picture; every other dialog is rejected.
    dialogs.onDialog([&](QDialog& d) {
        if (auto* chooser = qobject_cast<QFileDialog*>(&d)) {
            chooser->selectFile(q(keyFile));
            return int(QDialog::Accepted);
        }
        if (!qobject_cast<vmq::TfmKeyDisk*>(&d))
            return int(QDialog::Rejected);
        d.findChild<QPushButton*>("btnWeiter")->click();
        vmqtest::moveMouseOverEntropyPicture(d);
        return d.result();
    });
    const std::string drive = fx.sub("Neu.vmqy");
    const auto upToTheSummary = [&] {
        child<QPushButton>("btnForward")->click();
        ASSERT_TRUE(wizard().TakeTargetFile(q(drive)));
        child<QPushButton>("btnForward")->click();
        child<QSpinBox>("sedtDiskSize")->setValue(16);
        child<QPushButton>("btnForward")->click();
        ASSERT_EQ(w.Wizard().Status(), 3);
        child<QRadioButton>("rbKeyDisk")->setChecked(true);
        // The key-file dialog makes the new key file, yet the old one must not change before
        // Fertigstellen.
        child<QPushButton>("btnForward")->click(); // the key-file dialog makes the new file
        ASSERT_EQ(w.Wizard().Status(), 4) << lastMessage();
    };

    upToTheSummary();
    EXPECT_EQ(contentOf(keyFile), oldPool);
    child<QPushButton>("btnCancel")->click(); // "Abbruch": no drive is made
    EXPECT_EQ(contentOf(keyFile), oldPool);
    // A reset at the summary leaves no second file beside the old key file.
    EXPECT_EQ(filesIn(), QStringList { "Schlüsseldatei.vmk" });

    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    upToTheSummary();
    EXPECT_EQ(contentOf(keyFile), oldPool);
    child<QPushButton>("btnForward")->click(); // "Fertigstellen"
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated) << lastMessage();
    // After Fertigstellen the new key file has replaced the old one under its name, still the only
    // file.
    EXPECT_NE(contentOf(keyFile), oldPool);
    EXPECT_EQ(filesIn(), QStringList { "Schlüsseldatei.vmk" });
    EXPECT_TRUE(keyFileOpens(*w.Engine(), drive, keyFile));
}

TEST_F(TfmmainCreateStart, FilesDroppedOnTheCreateButtonStartTheWizard)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_EQ(int(w.Nav().CurrentPage()), 3);
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(programFolder + "/Daten.vmqy") });
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child<QPushButton>(w, "btnNeuesLaufwerk"), &enter);
    // Accepting the drag enter is what lets the drop arrive.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child<QPushButton>(w, "btnNeuesLaufwerk"), &drop);
    EXPECT_EQ(int(w.Nav().CurrentPage()), 0);
    EXPECT_EQ(page(), "pnlWhat");
    // The dropped path need not exist; the wizard records it and starts on its first step.
    EXPECT_TRUE(wizard().FilesWereDropped());
    EXPECT_EQ(wizard().DroppedFiles(), QStringList { programFolder + "/Daten.vmqy" });
}

TEST_F(TfmmainCreate, TheFolderButtonTakesTheFileChosenInItsDialog)
{
    started();
    child<QPushButton>("btnForward")->click();
    const std::string drive = fx.sub("Gewählt.vmqy");
    QString title, suffix, start;
    bool chosen = false;
    dialogs.onDialog([&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        if (!files)
            return int(QDialog::Rejected);
        title = files->windowTitle();
        suffix = files->defaultSuffix();
        start = files->directory().absolutePath();
        // The first click is cancelled so a test can check that nothing changes.
        if (!chosen) {
            d.reject();
            return int(QDialog::Rejected);
        }
        files->selectFile(q(drive));
        d.accept();
        return int(QDialog::Accepted);
    });
    child<QPushButton>("btnTargetDirectory")->click(); // cancelled: nothing changes
    EXPECT_EQ(title, "Pfad wählen und Dateiname eingeben oder wählen");
    EXPECT_EQ(suffix, "vmqy");
    // The dialog starts in the home folder.
    EXPECT_EQ(start, QDir::homePath()); // not the folder the program was started in
    EXPECT_NE(child<QLabel>("DirectorySelected")->text(), q(drive));
    EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled());
    chosen = true;
    child<QPushButton>("btnTargetDirectory")->click();
    EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(drive));
    EXPECT_TRUE(child<QPushButton>("btnForward")->isEnabled());
}

// No name widens the window: a 240-character file name is shortened in the middle on every step
// that shows it, the whole path stays the label's text and tool tip, and cancelling keeps the width.
// The width to keep is the one the window settles at after the same steps with a short name.
TEST_F(TfmmainCreate, ALongFileNameLeavesTheWindowsWidthAsItIs)
{
    Tfmmain& w = started();
    w.show();
    // Takes the target, lets the layout settle, records the width, then goes to the summary and
    // records it again.
    const auto widths = [&](const std::string& drive) {
        std::vector<int> seen;
        child<QPushButton>("btnForward")->click();
        EXPECT_TRUE(wizard().TakeTargetFile(q(drive)));
        QApplication::processEvents();
        seen.push_back(w.width());
        for (int i = 0; i < 3; ++i) // to the summary
            child<QPushButton>("btnForward")->click();
        EXPECT_EQ(w.Wizard().Status(), 4);
        QApplication::processEvents();
        seen.push_back(w.width());
        return seen;
    };
    (void)widths(fx.sub("kurz.vmqy"));
    child<QPushButton>("btnCancel")->click();
    QApplication::processEvents();
    const int width = w.width();

    // 235 'n' and ".vmqy" make a 240-character file name.
    const std::string drive = fx.sub(std::string(235, 'n') + ".vmqy");
    EXPECT_EQ(widths(drive), std::vector<int>({ width, width }));
    EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(drive));
    EXPECT_EQ(child<QLabel>("DirectorySelected")->toolTip(), q(drive));
    EXPECT_EQ(child<QLabel>("lblName")->toolTip(), QFileInfo(q(drive)).fileName());
    // None of the labels that show the name or its folder asks for more than a part of the window.
    for (const char* name : { "DirectorySelected", "lblName", "lblZielverzeichnis" })
        EXPECT_LT(child<QLabel>(name)->minimumSizeHint().width(), width / 2) << name;
    saveShot(w, "long-name-summary");
    child<QPushButton>("btnCancel")->click();
    QApplication::processEvents();
    EXPECT_EQ(w.width(), width);
}

// An engine export that raises instead of returning a code.
int32_t raisingCreate(const char*, const char*, const char*, int64_t*, vmq::EngineProgressCallback, int32_t, int32_t,
    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*)
{
    throw std::runtime_error("engine fault");
}

TEST_F(TfmmainCreate, ARaisingEngineCallShowsTheFailureNeverAnOldSuccess)
{
    Tfmmain& w = started();
    createFile(w, fx.sub("Erstes.vmqy"), 16);
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated);
    child<QPushButton>("btnCancel")->click();
    // The reset empties lblFinish, so the old success text cannot show after a later failure.
    EXPECT_TRUE(child<QLabel>("lblFinish")->text().isEmpty()) << "the reset clears the result page";

    // The engine's export is replaced by the throwing function for the second creation.
    w.Engine()->CreateNewVolumeEx = raisingCreate;
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    const std::string second = fx.sub("Zweites.vmqy");
    createFile(w, second, 16);
    EXPECT_EQ(child<QLabel>("lblFinish")->text(),
        "Der Erstellvorgang konnte nicht erfolgreich abgeschlossen werden. "
        "Die Laufwerksengine hat den Vorgang unerwartet beendet.");
    EXPECT_EQ(child<QPushButton>("btnForward")->text(), "&Abbruch");
    // The busy state ends although the engine call threw: Cancel is enabled again.
    EXPECT_TRUE(child<QPushButton>("btnCancel")->isEnabled()) << "the busy state ended";
    EXPECT_TRUE(child<QPushButton>("btnCancelCreation")->isHidden());
    EXPECT_TRUE(child<QPushButton>("btnSpeicherort")->isHidden());
    child<QPushButton>("btnForward")->click(); // opens nothing, back home
    EXPECT_EQ(int(w.Nav().CurrentPage()), 3);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
}

// A cloud drive of 16 MB in the Dropbox folder `sync`, with "Quor Vagant in die Cloud kopieren".
void createCloudDriveWithLauncher(vmqtest::TfmmainFixture& t, Tfmmain& w, const std::string& sync)
{
    fs::create_directories(sync);
    // One entry only: the first service, given the folder sync.
    w.findChild<DriveSlots*>()->SetCloudFolders({ q(sync) });
    w.Wizard().btnNeuesLaufwerkClick();
    t.child<QRadioButton>("rbCloud")->click();
    t.child<QPushButton>("btnForward")->click();
    t.child<QCheckBox>("cbCopyQuorVagantToCloud")->setChecked(true);
    t.child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2);
    t.child<QSpinBox>("sedtDiskSize")->setValue(16);
    // Three clicks run from the size step through the key step and summary to the result page.
    for (int step = 2; step < 5; ++step)
        t.child<QPushButton>("btnForward")->click();
    ASSERT_EQ(t.child<QLabel>("lblFinish")->text(), kCreated);
}

TEST_F(TfmmainCreate, CloudDriveTakesTheLauncherAlong)
{
    QDir().mkpath(programFolder + "/Vagant");
    writeProgramFile("Vagant/VMQuorVagant", QByteArray(4096, 'L'));
    Tfmmain& w = started();
    ASSERT_TRUE(child<QPushButton>("btnSelfGlue")->isEnabled());
    const std::string sync = fx.sub("Dropbox");
    createCloudDriveWithLauncher(*this, w, sync);
    // The launcher is copied beside the drive under the name VMQuorVagant.exe.
    EXPECT_EQ(vmqtest::readFile(sync + "/VelmorandeQuor/VMQuorVagant.exe"), std::string(4096, 'L'));
}

TEST_F(TfmmainCreate, CloudDriveSaysWhyTheLauncherDidNotGoAlong)
{
    Tfmmain& w = started();
    // No launcher in the program folder: there is nothing to copy, and a copy taken along before stays.
    const std::string sync = fx.sub("Dropbox");
    const std::string copy = sync + "/VelmorandeQuor/VMQuorVagant.exe";
    fs::create_directories(sync + "/VelmorandeQuor");
    // An earlier copy of the launcher lies in the cloud folder before the drive is made.
    std::ofstream(copy) << "frühere Kopie";
    createCloudDriveWithLauncher(*this, w, sync);
    EXPECT_EQ(vmqtest::readFile(copy), "frühere Kopie");
    // The folder holds only the new drive and the earlier copy.
    EXPECT_EQ(QDir(q(sync + "/VelmorandeQuor")).entryList(QDir::Files | QDir::Hidden),
        (QStringList { "Dropbox.vmqy", "VMQuorVagant.exe" }));
    // The message names the copy's path after a CR LF.
    EXPECT_EQ(lastMessage(), "Quor Vagant konnte nicht in das Cloud Verzeichnis kopiert werden!\r\n" + copy);
}

TEST_F(TfmmainCreate, TheStartPagesWizardChoicePicksTheKind)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // The cloud kind without a sync folder: the wizard stays on its first step.
    child<QRadioButton>("rgWizardItem3")->setChecked(true);
    w.Wizard().btnNeuesLaufwerkClick();
    EXPECT_EQ(page(), "pnlWhat");
    w.show();
    w.Nav().ShowPage(Page::Home);
    QApplication::processEvents();
    saveShot(w, "w19-start-page");
    // A new drive: checked, and the wizard goes on to the target.
    child<QRadioButton>("rgWizardItem1")->setChecked(true);
    w.Wizard().btnNeuesLaufwerkClick();
    EXPECT_TRUE(child<QRadioButton>("rbNewVolumeOrHidden")->isChecked());
    EXPECT_EQ(page(), "pnlTarget");
    // No service was found at the start, so the choice offers no "Cloud"; once one is, it does
    // and picks the cloud kind.
    EXPECT_FALSE(child<QRadioButton>("rgWizardItem3")->isVisible());
    const std::string sync = fx.sub("Dropbox");
    fs::create_directories(sync);
    w.findChild<DriveSlots*>()->SetCloudFolders({ q(sync) }); // what the detection at the start finds
    // SetCloudFolders gives the wizard the folder, ShowCloudServices makes the start page offer
    // the cloud choice.
    w.findChild<CreateWizard*>()->ShowCloudServices({ q(sync) });
    child<QPushButton>("btnCancel")->click();
    w.Nav().ShowPage(Page::Home);
    EXPECT_TRUE(child<QRadioButton>("rgWizardItem3")->isVisible());
    child<QRadioButton>("rgWizardItem3")->setChecked(true);
    w.Wizard().btnNeuesLaufwerkClick();
    EXPECT_TRUE(child<QRadioButton>("rbCloud")->isChecked());
    EXPECT_EQ(page(), "pnlSelectCloudService");
}

// The creation runs once per pass: a user who leaves the result page and comes back through any
// of the ways into the wizard finds the result page as it was, never a second creation that would
// replace the new drive (after the countdown with no key at all).
TEST_F(TfmmainCreate, ComingBackToTheResultPageNeverCreatesTheDriveAgain)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("Einmal.vmqy");
    createFile(w, drive, 16);
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated) << lastMessage();
    // Eleven ticks run the countdown out and drop the key.
    for (int tick = 0; tick < 11; ++tick) // the countdown runs out: the key is gone
        wizard().tmrClearPasswordAfterCreationTimer();
    ASSERT_FALSE(w.Keys().Material().hasKey());
    const std::string content = vmqtest::readFile(drive);
    // Content and write time recorded here show whether any way back made the drive again.
    const auto written = fs::last_write_time(drive);

    // Each way back must show the unchanged result page, with Öffnen disabled and the drive file
    // untouched.
    auto resultPageAsItWas = [&](const char* way) {
        SCOPED_TRACE(way);
        EXPECT_EQ(int(w.Nav().CurrentPage()), 0);
        EXPECT_EQ(page(), "pnlFinished");
        EXPECT_EQ(w.Wizard().Status(), 5);
        EXPECT_EQ(child<QLabel>("lblFinish")->text(), kCreated);
        EXPECT_EQ(child<QPushButton>("btnForward")->text(), "Ö&ffnen");
        EXPECT_FALSE(child<QPushButton>("btnForward")->isEnabled()) << "the countdown had ended";
        EXPECT_FALSE(child<QPushButton>("btnBack")->isEnabled());
        EXPECT_EQ(child<QLabel>("steptext")->text(), ">>> Ergebnis des Erstellens <<<");
        EXPECT_EQ(shownText(child<QLabel>("steptext")), ">>> Ergebnis des Erstellens <<<") << "the heading shows whole";
        EXPECT_FALSE(child<QPushButton>("btnSpeicherort")->isHidden());
        EXPECT_FALSE(child<QTimer>("tmrClearPasswordAfterCreation")->isActive());
        EXPECT_TRUE(fs::last_write_time(drive) == written);
        EXPECT_TRUE(vmqtest::readFile(drive) == content) << "the drive was made again";
    };
    // Away to the settings, back with "Laufwerk erstellen...".
    w.Nav().ShowPage(Page::Settings);
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    resultPageAsItWas("btnNeuesLaufwerk");
    w.show();
    QApplication::processEvents();
    saveShot(w, "wizard-result-page-again");
    // Away home, back through the slot menu's create item.
    w.Nav().ShowPage(Page::Home);
    // The slot menu's create item is found by its text.
    QAction* create = nullptr;
    for (QAction* a : child<QMenu>("popupSlot")->actions())
        if (a->text() == "Neues Quor Laufwerk erstellen")
            create = a;
    ASSERT_NE(create, nullptr);
    create->trigger();
    resultPageAsItWas("popupSlot");
    // Files dropped on the create button.
    w.Nav().ShowPage(Page::Home);
    // A drop of any file leads back to the result page as well.
    wizard().WizardFilesDropped({ q(fx.sub("irgendwas.txt")) });
    resultPageAsItWas("drop");
    // Twice in a row.
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    resultPageAsItWas("twice");

    // The drive's own password still opens it.
    child<QPushButton>("btnCancel")->click();
    oldPassword = newPassword;
    w.Drives().SetFileToOpen(q(drive));
    w.Drives().lblTraegerdateiClick();
    ASSERT_EQ(w.SlotsArea().Slots()[0].Path, drive) << lastMessage();
}

// "Verzeichnis...", then "Partition..." on a partition that holds a drive, "Abbruch": the file
// chosen first stays the target, the summary names it, and "Fertigstellen" writes it, never the
// partition.
TEST_F(TfmmainCreate, APartitionTheUserRefusedIsNeverWritten)
{
    Tfmmain& w = started();
    const std::string device = fx.sub("disk1part1");
    {
        // The engine makes a drive on the partition directly, so it holds a drive when offered.
        int64_t size = 16 * 1024;
        int32_t fsFlag = 1, reserved = 0, quick = 0, expandable = 0;
        ASSERT_EQ(w.Engine()->CreateNewVolumeEx(device.c_str(), "partition-pw", "Z", &size, nullptr, 12, 0, 0, 0, 0, 0, 0,
                      &fsFlag, &reserved, &quick, &reserved, &expandable),
            0);
    }
    const std::string partitionBefore = vmqtest::readFile(device);
    const std::string file = fx.sub("Lieber.vmqy");
    // Cancel to the overwrite question refuses the partition.
    replies["Möchten Sie diese Überschreiben"] = vmq::mrCancel; // "Abbruch"

    child<QPushButton>("btnForward")->click();
    ASSERT_TRUE(wizard().TakeTargetFile(q(file)));
    // Refused, the partition does not replace the file taken just before as target.
    EXPECT_FALSE(w.Wizard().TakeTargetPartition({ device, "-", 16 << 20 }));
    EXPECT_EQ(child<QLabel>("DirectorySelected")->text(), q(file));
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
    EXPECT_TRUE(child<QSpinBox>("sedtDiskSize")->isEnabled()) << "a file's size is chosen";
    child<QSpinBox>("sedtDiskSize")->setValue(16);
    child<QPushButton>("btnForward")->click();
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 4);
    EXPECT_EQ(child<QLabel>("lblName")->text(), "Lieber.vmqy");
    EXPECT_EQ(child<QLabel>("lblZielverzeichnis")->text(), QFileInfo(q(file)).absolutePath());
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(child<QLabel>("lblFinish")->text(), kCreated) << lastMessage();
    EXPECT_TRUE(fs::is_regular_file(file));
    // The partition's bytes are unchanged after the file was made.
    EXPECT_TRUE(vmqtest::readFile(device) == partitionBefore) << "the refused partition was written";
}

// While the engine makes the drive, only its cancel button acts: the wizard's buttons and every
// way off the page are disabled, so a press that arrives meanwhile starts nothing.
TEST_F(TfmmainCreate, WhileTheDriveIsMadeOnlyTheCancelButtonActs)
{
    Tfmmain& w = started();
    std::vector<std::pair<std::string, bool>> seen;
    int pumps = 0;
    // On its first call only, the pump records which buttons are enabled and tries to leave for
    // the settings page; later calls return at once.
    wizard().CreateProgress().SetMessagePump([&] {
        if (pumps++ > 0)
            return;
        for (const char* name : { "gTools", "gSettings", "gClose", "btnNeuesLaufwerk", "btnForward", "btnBack",
                 "btnCancel", "btnCancelCreation" })
            seen.emplace_back(name, child<QWidget>(name)->isEnabled());
        child<QPushButton>(w, "gSettings")->click(); // away from the page: refused
        QApplication::processEvents();
    });
    createFile(w, fx.sub("Ruhig.vmqy"), 16);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>> { { "gTools", false }, { "gSettings", false },
                        { "gClose", false }, { "btnNeuesLaufwerk", false }, { "btnForward", false },
                        { "btnBack", false }, { "btnCancel", false }, { "btnCancelCreation", true } }));
    // Page 0 is still shown, so the click on gSettings was refused during the run.
    EXPECT_EQ(int(w.Nav().CurrentPage()), 0) << "the page was left during the run";
    EXPECT_EQ(child<QLabel>("lblFinish")->text(), kCreated) << lastMessage();
    EXPECT_TRUE(child<QPushButton>(w, "gSettings")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnCancel")->isEnabled());
}

// The wizard's first step the first time its page is shown, through the navigation's
// "Erstellen": heading, help, "Zurück" off, no cloud kind without a sync folder; and on every step
// "Weiter" stands level with "Zurück".
TEST_F(TfmmainCreateStart, TheFirstStepIsSetUpAtItsFirstShowing)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.show();
    child<QPushButton>(w, "gCreate")->click();
    QApplication::processEvents();
    ASSERT_EQ(page(), "pnlWhat");
    EXPECT_EQ(child<QLabel>("steptext")->text(), "Schritt 1: Welche Art Laufwerk soll erstellt werden?");
    EXPECT_TRUE(child<QTextEdit>("mmo")->toPlainText().startsWith("Normales Quor Laufwerk oder Geheimfach"));
    EXPECT_FALSE(child<QPushButton>("btnBack")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>("rbCloud")->isEnabled()) << "no sync folder was found";
    // An empty service list shows the no-service label and keeps the cloud kind disabled.
    wizard().ShowCloudServices({});
    EXPECT_FALSE(child<QLabel>("lblNoCloudService")->isHidden());
    EXPECT_FALSE(child<QRadioButton>("rbCloud")->isEnabled());
    saveShot(w, "wizard-first-step");

    // The top of a widget in window coordinates, to compare the heights of Weiter and Zurück.
    auto top = [&](const char* name) { return child<QWidget>(name)->mapTo(&w, QPoint(0, 0)).y(); };
    EXPECT_EQ(top("btnForward"), top("btnBack"));
    child<QPushButton>("btnForward")->click();
    QApplication::processEvents();
    EXPECT_EQ(top("btnForward"), top("btnBack"));
    EXPECT_EQ(child<QRadioButton>("rbToken")->text(), "Token");
    EXPECT_EQ(child<QLabel>(w, "lblAdminRequired2")->text(), "Administartorrechte nötig");
    EXPECT_EQ(child<QLabel>(w, "lblAdminRequired3")->text(), "Administartorrechte nötig");
}

// The size follows the track bar however it is moved: keys, a click beside the handle, the wheel.
TEST_F(TfmmainCreate, TheTrackBarChangesTheSizeWithKeysClicksAndTheWheel)
{
    Tfmmain& w = started();
    w.show();
    child<QPushButton>("btnForward")->click();
    ASSERT_TRUE(wizard().TakeTargetFile(q(fx.sub("Regler.vmqy"))));
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
    auto* bar = child<QSlider>("tbSizeSelector");
    auto* spin = child<QSpinBox>("sedtDiskSize");
    // Ten above the minimum, so the steps below have room both ways.
    spin->setValue(bar->minimum() + 10);
    int before = spin->value();
    // A Right key moves the size one step, which is 1 MB on the spin box.
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(spin->value(), before + 1);
    EXPECT_EQ(wizard().SizeChoice().SpinValueMB(), spin->value());
    before = spin->value();
    QTest::keyClick(bar, Qt::Key_PageUp);
    EXPECT_GT(spin->value(), before);
    before = spin->value();
    // A click near the right end, beside the handle, raises the size.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    EXPECT_GT(spin->value(), before) << "a click beside the handle";
    before = spin->value();
    // A wheel turn of -120 moves the bar one step.
    QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    EXPECT_NE(spin->value(), before) << "the wheel";
    EXPECT_EQ(wizard().SizeChoice().SpinValueMB(), spin->value());
}

// The target of a new drive is never a drive that is open, whatever name it is open under and
// whichever program has it. Chosen while another program has it open for reading under a link,
// it is refused with that letter; opened for writing under the link once it was chosen, the
// creation ends with the wizard's text for an open drive, and the drive stays as it was.
TEST_F(TfmmainCreate, TheTargetIsNeverADriveOpenUnderAnotherName)
{
    Tfmmain& w = started();
    const std::string drive = fx.sub("real.vmq");
    const std::string link = fx.sub("Urlaub.vmq");
    const vmq::SecureString key("Alt-und-bewaehrt-1");
    makeDrive(*w.Engine(), fx, drive, key);
    // The link gives the drive a second name.
    ASSERT_EQ(::symlink(drive.c_str(), link.c_str()), 0);
    const vmq::SecureString keyText = vmq::EngineKeyText(key);
    int32_t cache = 0, readOnly = 1, force = 1;
    // Mounted read-only as R through the link, while the wizard is offered the drive's real path.
    ASSERT_EQ(w.Engine()->KalvoMountWithOffset(0, "R", link.c_str(), &cache, &readOnly, keyText.c_str()), 0);

    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 1);
    EXPECT_FALSE(wizard().TakeTargetFile(q(drive)));
    // The real path is still refused with the letter it is mounted under through the link.
    EXPECT_EQ(lastMessage(), "Die Datei ist als Laufwerk R geladen.!");
    ASSERT_EQ(w.Engine()->UnMount("R", &force), 0);

    // After unmounting, the drive is taken as a target to overwrite.
    replies["Möchten Sie diese Überschreiben"] = vmq::mrYes; // "Überschreiben"
    ASSERT_TRUE(wizard().TakeTargetFile(q(drive))) << lastMessage();
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2) << lastMessage();
    child<QSpinBox>("sedtDiskSize")->setValue(16);
    child<QCheckBox>("cbCreateUltrafast")->setChecked(true);
    child<QPushButton>("btnForward")->click();
    child<QPushButton>("btnForward")->click(); // asks for the new key
    ASSERT_EQ(w.Wizard().Status(), 4);
    readOnly = 0;
    // Mounted writable as S through the link after the target was taken, just before
    // Fertigstellen.
    ASSERT_EQ(w.Engine()->KalvoMountWithOffset(0, "S", link.c_str(), &cache, &readOnly, keyText.c_str()), 0);
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 5);
    EXPECT_EQ(child<QLabel>("lblFinish")->text(),
        vmq::TDriveCreation::FailureText("Das Ziel ist ein geöffnetes Laufwerk und kann nicht überschrieben werden."));
    // The drive's file is still readable through S with its content unchanged.
    EXPECT_EQ(vmqtest::readFile(fx.letterLink('s') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    ASSERT_EQ(w.Engine()->UnMount("S", &force), 0);
    // No file whose name contains ".neu" stays behind in the root.
    for (const auto& entry : fs::directory_iterator(fx.root()))
        EXPECT_EQ(entry.path().string().find(".neu"), std::string::npos) << entry.path();
}
