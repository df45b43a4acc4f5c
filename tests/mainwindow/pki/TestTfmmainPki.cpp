// The certificate page over the real engine stand-in: making the own certificate, signing and
// checking drive files, handing a drive's key to the holder of a certificate, and the offer
// made before a drive opens.

#include "EngineDrive.h"
#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"

#include "core/TfmBusy.h"
#include "credentials/CertBasedEncryption.h"
#include "credentials/CertificateProfile.h"
#include "credentials/KeyFile.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmCertInfo.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/keys/AutoKeyFile.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/pki/DriveProperties.h"
#include "mainwindow/pki/KeyExchange.h"
#include "mainwindow/pki/PkiPage.h"
#include "platform/CertStoreFolder.h"
#include "platform/IniFile.h"
#include "support/Screenshot.h"
#include "mainwindow/common/MessageDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>

#include <map>

using namespace vmqtest;

namespace {

// Drives the main window's certificate page end to end over the engine fixture. It covers creating
// the own certificate, signing and checking drives, enveloping a drive's key for a certificate
// holder, and the question asked before a signed drive opens. SetUp sends every message box to the
// replies map and every dialog to answerDialog. A test fills typed, chooseFile, nameFilter,
// cancelBusy and replies before clicking a button, then reads the recorded messages, prompts,
// busyTexts and shown. Every dialog that asks for a password twice gets kPassphrase, so the own
// private key always ends up locked behind this constant.
const char* const kPassphrase = "Schlüssel-Passwort 1";

// Holds the scripted answers and the records that the handlers installed in SetUp read and write,
// so the tests and the lambdas share one state.
class TfmmainPki : public TfmmainEngineFixture {
protected:
    void SetUp() override
    {
        TfmmainEngineFixture::SetUp();
        // When the base fixture has skipped the test, no handlers are installed and the test body
        // returns at its own IsSkipped check.
        if (IsSkipped())
            return;
        dialogs.onMessage([this](const vmq::MessageRequest& m) {
            // Needles are tried in the map's key order, and the first one found inside the message
            // text gives the answer. A message that contains no needle is answered with mrOk, so
            // unscripted questions and notices simply go on.
            for (const auto& [needle, result] : replies)
                if (m.text.contains(needle))
                    return vmq::MessageAnswer { result, false };
            return vmq::MessageAnswer { vmq::mrOk, false };
        });
        dialogs.onDialog([this](QDialog& d) { return answerDialog(d); });
    }

    // Records the dialog's class name, then tries four cases in order: certificate info, busy,
    // file dialog, and any dialog with an edPassword child. Any other dialog returns 0 untouched.
    int answerDialog(QDialog& d)
    {
        shown.push_back(d.metaObject()->className());
        if (auto* info = qobject_cast<vmq::TfmCertInfo*>(&d)) {
            // The surname set here reappears in the certificate's common name, which the tests
            // expect as a leading space, the surname and " VMQEC".
            info->findChild<QLineEdit*>("edtLastName")->setText(surname);
            info->findChild<QLineEdit*>("edtCompany")->setText("Velmorande");
            info->findChild<QPushButton*>("btnOK")->click();
            return d.result();
        }
        if (auto* busy = qobject_cast<vmq::TfmBusy*>(&d)) {
            // The busy dialog is never run here; its label text is kept so tests can check which
            // work was started. With cancelBusy the cancel handler is pressed first, which aborts
            // the certificate creation.
            busyTexts.push_back(busy->lblMain->text());
            if (cancelBusy)
                busy->btnCancelClick();
            return 0;
        }
        if (auto* file = qobject_cast<QFileDialog*>(&d)) {
            // An empty chooseFile answers every file dialog with Rejected, as if the user
            // cancelled.
            if (chooseFile.isEmpty())
                return int(QDialog::Rejected);
            file->selectFile(chooseFile);
            // The chosen filter decides the saved format. In the partner test, choosing eigen.pem
            // with the ".cer" filter produces eigen.cer.
            if (!nameFilter.isEmpty())
                file->selectNameFilter(nameFilter);
            d.accept();
            return int(QDialog::Accepted);
        }
        auto* password = d.findChild<QLineEdit*>("edPassword");
        auto* repeat = d.findChild<QLineEdit*>("edRepeat");
        // A dialog with edRepeat asks for a new passphrase and always gets kPassphrase in both
        // fields. Otherwise the next entry of typed is taken and removed from the front, so one
        // click can consume several queued passwords in order.
        if (password) {
            // The title and all label texts are joined with "|" so a test can search one string
            // for a phrase of the prompt.
            QString prompt = d.windowTitle();
            for (QLabel* label : d.findChildren<QLabel*>())
                prompt += "|" + label->text();
            prompts.push_back(prompt);
            const QString text = repeat ? QString::fromUtf8(kPassphrase) : typed.empty() ? QString() : typed.front();
            if (!repeat && !typed.empty())
                typed.erase(typed.begin());
            // An exhausted typed queue rejects the dialog instead of submitting an empty password.
            if (text.isEmpty()) {
                d.reject();
                return int(QDialog::Rejected);
            }
            password->setText(text);
            if (repeat)
                repeat->setText(text);
            // The two password dialogs name their accept button differently, and clicking it lets
            // the dialog's own handler set its result, which is then returned.
            d.findChild<QPushButton*>(repeat ? "btnAccept" : "btnOK")->click();
            return d.result();
        }
        return 0;
    }

    // Every test starts here. FormCreate must succeed, and rb1024 is checked before any
    // certificate is made.
    Tfmmain& started()
    {
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        w.findChild<QRadioButton*>("rb1024")->setChecked(true);
        return w;
    }
    PkiPage& page() { return *child<PkiPage>("pnlPKI"); }
    // All message texts recorded since the last clear, in the order they were shown.
    QStringList texts() const
    {
        QStringList all;
        for (const auto& m : dialogs.messages())
            all << m.text;
        return all;
    }
    // One click runs the whole creation: the info dialog, the busy dialog and the passphrase
    // dialog are all answered by answerDialog. The ASSERTs return only from this helper, so a
    // failure here does not stop the calling test. Clearing the messages afterwards leaves callers
    // only their own.
    void makeOwnCertificate(Tfmmain& w)
    {
        child<QPushButton>(w, "btnSetTimeout")->click();
        ASSERT_EQ(dialogs.lastMessage().text, "Das Zertifikat wurde erfolgreich erstellt!");
        ASSERT_NE(page().OwnCertificateObject(), nullptr);
        dialogs.clear();
    }
    // Creates a drive file in the fixture folder, keyed with "geheim" unless another key is given,
    // and returns its path.
    std::string newDrive(const char* name, const vmq::SecureString& key = vmq::SecureString("geheim"))
    {
        const std::string path = fx.sub(name);
        makeDrive(*window().Engine(), fx, path, key);
        return path;
    }
    // chooseFile is set for this one click only and cleared afterwards, so later file dialogs are
    // rejected again.
    void choose(Tfmmain& w, const char* button, const std::string& file)
    {
        chooseFile = QString::fromStdString(file);
        child<QPushButton>(w, button)->click();
        chooseFile.clear();
    }
    // The own certificate's public part as the partner's, from the clipboard.
    void ownAsPartner(Tfmmain& w)
    {
        // Loading from the clipboard with FlatSpeedButton1 makes the own certificate the partner's
        // as well, so the own signatures check and envelopes for the partner are readable with the
        // own key.
        QApplication::clipboard()->setText(QString::fromStdString(vmq::CertificateToPEMText(page().OwnCertificateObject())));
        child<QPushButton>(w, "FlatSpeedButton1")->click();
        ASSERT_NE(page().PartnerCertificateObject(), nullptr);
    }

    // surname feeds the info dialog, typed is the password queue, prompts, busyTexts and shown are
    // records, and replies maps a text fragment to a message answer.
    QString surname = "Müller";
    bool cancelBusy = false;
    QString chooseFile, nameFilter;
    std::vector<QString> typed;
    std::vector<QString> prompts, busyTexts;
    std::vector<std::string> shown;
    std::map<QString, int> replies;
};

} // namespace

// Creation shows one busy dialog, stores the certificate in the MY folder by fingerprint, refuses
// a second creation, and reloads everything after the window is rebuilt.
TEST_F(TfmmainPki, OwnCertificateIsStoredLockedAndSurvivesARestart)
{
    Tfmmain& w = started();
    EXPECT_EQ(child<QLabel>(w, "lblCertificateStatus")->text(), "KEIN Zertifikat vorhanden");
    makeOwnCertificate(w);
    EXPECT_EQ(busyTexts, std::vector<QString> { "Generiere Zertifikat" });
    EXPECT_EQ(child<QLabel>(w, "lblCertificateStatus")->text(), " Müller VMQEC");
    EXPECT_TRUE(child<QLabel>(w, "indiMyCert")->property("present").toBool());
    EXPECT_TRUE(child<QTextEdit>(w, "mmoPublicKey")->toPlainText().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(child<QLabel>(w, "lblKeyStatus")->text(), "Im Textfeld finden Sie Ihren Öffentlichen Schlüssel");
    const QString fingerprint = page().OwnFingerprint();
    // The fingerprint must have 40 characters, and it must equal the value written to
    // Certificate/Fingerprint in the settings file, which is how a restart finds it again.
    ASSERT_EQ(fingerprint.size(), 40);
    EXPECT_EQ(vmq::IniFile(w.Settings()->path()).readString("Certificate", "Fingerprint"), fingerprint);

    // The store holds the certificate and its key behind the passphrase, nothing else.
    vmq::CertStoreFolder::Entry entry;
    // The store entry is found under its fingerprint and carries a non-empty pkcs12 blob.
    ASSERT_TRUE(vmq::CertStoreFolder::Find("MY", fingerprint.toStdString(), entry));
    EXPECT_FALSE(entry.pkcs12.empty());
    EXPECT_TRUE(page().OwnCertificateObject()->IsKeyLocked());
    // Asking again: there is one already.
    child<QPushButton>(w, "btnSetTimeout")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Sie verfügen bereits über ein Zertifikat für Velmorande Quor");

    // Destroying the window and starting a new one reloads the certificate only from the settings
    // and the store.
    fmmain.reset();
    Tfmmain& again = started();
    ASSERT_NE(again.Pki().OwnCertificateObject(), nullptr);
    EXPECT_EQ(again.Pki().OwnFingerprint(), fingerprint);
    EXPECT_EQ(child<QLabel>(again, "lblCertificateStatus")->text(), " Müller VMQEC");
    EXPECT_EQ(vmq::SubjectCommonName(again.Pki().OwnCertificateObject()), " Müller VMQEC");
}

TEST_F(TfmmainPki, CancelledCreationLeavesNoCertificateAndCanBeRepeated)
{
    Tfmmain& w = started();
    // Makes answerDialog press cancel on the busy dialog, so creation is aborted and nothing
    // reaches the store.
    cancelBusy = true;
    child<QPushButton>(w, "btnSetTimeout")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Zertifikaterstellung wurde abgebrochen!");
    EXPECT_EQ(page().OwnCertificateObject(), nullptr);
    EXPECT_TRUE(vmq::CertStoreFolder::List("MY").empty());
    cancelBusy = false;

    // Without a passphrase nothing is stored.
    dialogs.onDialog([this](QDialog& d) {
        if (d.findChild<QLineEdit*>("edRepeat")) {
            d.reject();
            return int(QDialog::Rejected);
        }
        return answerDialog(d);
    });
    child<QPushButton>(w, "btnSetTimeout")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Das Zertifikat wurde nicht gespeichert!");
    EXPECT_EQ(page().OwnCertificateObject(), nullptr);
    EXPECT_TRUE(page().OwnFingerprint().isEmpty());
    EXPECT_TRUE(vmq::CertStoreFolder::List("MY").empty());

    // With the default handler back, a third attempt must succeed, so neither failure left state
    // behind.
    dialogs.onDialog([this](QDialog& d) { return answerDialog(d); });
    makeOwnCertificate(w);
}

TEST_F(TfmmainPki, SignedDriveIsCheckedAndAChangeIsFound)
{
    Tfmmain& w = started();
    const std::string drive = newDrive("Signiert.vmq");
    const std::string plain = newDrive("Unsigniert.vmq");
    // Signing without a certificate offers to make one.
    choose(w, "btnOpenVolumeToSign", drive);
    EXPECT_TRUE(child<QPushButton>(w, "btnSign")->isEnabled());
    EXPECT_EQ(page().ChosenFile(PkiPage::Panel::Sign), QString::fromStdString(drive));
    // With no own certificate yet, the click first offers to create one, and answerDialog
    // completes that creation. The offer is the first message.
    child<QPushButton>(w, "btnSign")->click();
    EXPECT_TRUE(texts().first().startsWith("Um Quor Laufwerke signieren und versenden zu können benötigen Sie ein"));
    ASSERT_NE(page().OwnCertificateObject(), nullptr);
    dialogs.clear();

    // A wrong passphrase leaves the key locked: nothing is signed.
    typed = { "falsch" };
    child<QPushButton>(w, "btnSign")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Laufwerk konnte mit diesem Zertifikat nicht signiert werden!");
    std::string none;
    // Reading the "sig" property through the bound engine returns false while the drive carries no
    // signature.
    vmq::BoundDriveEngine engine(*w.Engine());
    EXPECT_FALSE(vmq::DriveProperties(engine).Read(drive, "sig", 0, none));

    typed = { QString::fromUtf8(kPassphrase) };
    child<QPushButton>(w, "btnSign")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Das Laufwerk wurde erfolgreich signiert!");
    // The last password prompt must be the one for the private key, and the last busy text is the
    // signature computation.
    EXPECT_TRUE(prompts.back().contains("Passwort für den Privaten Schlüssel")) << prompts.back().toStdString();
    EXPECT_EQ(busyTexts.back(), "Berechne Signatur");

    // Checking needs the sender's certificate first.
    choose(w, "btnOpenVolumeToVerify", drive);
    child<QPushButton>(w, "btncheckSig")->click();
    EXPECT_EQ(dialogs.lastMessage().text,
        "Sie müssen das <b>Zertifikat (den Öffentlichen Schlüssel)</b> des Senders laden!");
    // The partner certificate is the own one, so the self-signed certificate notice follows and
    // the signature checks against the signer.
    ownAsPartner(w);
    EXPECT_EQ(child<QLabel>(w, "lblPubKey")->text(), " Müller VMQEC");
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Zertifikat ist vom Typ SelfSigned"));
    dialogs.clear();

    // Answering No keeps the signature for the following steps.
    replies["Möchten Sie die Signatur löschen?"] = vmq::mrNo;
    child<QPushButton>(w, "btncheckSig")->click();
    // Exactly two messages: the confirmation, then the question about deleting.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, "Authentizität und Integrität bestätigt!\r\n\r\nDas Laufwerk wurde vom "
                                          "angegebenen Absender signiert und wurde seit der Signierung nicht geändert.");
    EXPECT_EQ(dialogs.messages()[1].text, "Möchten Sie die Signatur löschen?");

    // A byte of the data area changes: not confirmed; then the signature is deleted.
    {
        // The inner scope closes the QFile, so the one byte written at offset 6632 is on disk
        // before the check runs.
        QFile f(QString::fromStdString(drive));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(5632 + 1000);
        f.write("X", 1);
    }
    dialogs.clear();
    // With Yes the signature is deleted after the failed check, and the Read that follows confirms
    // it is gone.
    replies["Möchten Sie die Signatur löschen?"] = vmq::mrYes;
    child<QPushButton>(w, "btncheckSig")->click();
    EXPECT_EQ(dialogs.messages()[0].text, "Authentizität und Integrität NICHT bestätigt!");
    std::string sig;
    EXPECT_FALSE(vmq::DriveProperties(engine).Read(drive, "sig", 0, sig));

    // With the real busy dialog: its modal loop ends when the worker has finished.
    {
        // Messages are quiet and dialogs run for real, so the busy dialog enters its own modal
        // loop. The 30 second single-shot guard closes whatever modal widget is active and sets
        // hung, so a loop that never ends fails the test instead of blocking it.
        w.Messages().SetQuiet(true);
        dialogs.setShowReal(true);
        bool hung = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&hung] {
            hung = true;
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        guard.start(30000);
        dialogs.clear();
        child<QPushButton>(w, "btncheckSig")->click();
        EXPECT_FALSE(hung);
        // Only the busy dialog may have been shown during this check.
        EXPECT_EQ(dialogs.dialogs(), std::vector<QString> { "vmq::TfmBusy" });
        dialogs.setShowReal(false);
        w.Messages().SetQuiet(false);
    }

    // An unsigned drive: no question about deleting.
    choose(w, "btnOpenVolumeToVerify", plain);
    dialogs.clear();
    child<QPushButton>(w, "btncheckSig")->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, "Das Laufwerk ist nicht signiert!");
    // The window is shown, the Tools page opened, and the tab titled PKI selected by its text.
    // Then each of the five otsPKI tabs is selected, its click handler called, events processed
    // and a screenshot saved.
    w.resize(1100, 800);
    w.show();
    w.Nav().ShowPage(Page::Tools);
    QTabBar* tools = child<QTabBar>(w, "otsVerwaltung");
    for (int i = 0; i < tools->count(); ++i)
        if (tools->tabText(i) == "PKI")
            tools->setCurrentIndex(i);
    for (int tab = 0; tab < 5; ++tab) {
        child<QTabBar>(w, "otsPKI")->setCurrentIndex(tab);
        page().otsPKITabClick(tab);
        QCoreApplication::processEvents();
        saveShot(w, QString("pki-tab%1").arg(tab));
    }
    w.hide();
}

TEST_F(TfmmainPki, ExchangedKeyIsReadWithTheOwnKeyAndOpensTheDrive)
{
    Tfmmain& w = started();
    makeOwnCertificate(w);
    ownAsPartner(w);
    // Fills a 100-byte key by formula and forces its first byte to a tab. The key is used as the
    // second drive's key and is later enveloped byte for byte.
    std::string raw(100, '\0');
    for (int i = 0; i < 100; ++i)
        raw[i] = static_cast<char>(i * 53 + 1);
    raw[0] = '\x09';
    const vmq::SecureString fileKey(raw);
    const std::string drive = newDrive("Versand.vmq");
    const std::string keyDrive = newDrive("Schluesseldatei.vmq", fileKey);
    // Gives the drive the extra password " gast" with its leading space; the page later reports
    // that password as a guest's read-only access.
    ASSERT_EQ(w.Engine()->ChangeVMQVolumePasswordWithOffset(drive.c_str(), "geheim", "", " gast", 3, 0), 0);

    // Sending with the guest password: told as a guest's access, and stored.
    choose(w, "btnOpenVolumeToSend", drive);
    // The guest password answers the drive-password prompt of the prepare click.
    typed = { " gast" };
    dialogs.clear();
    child<QPushButton>(w, "btnPrepareSend")->click();
    ASSERT_EQ(dialogs.messages().size(), 2u) << texts().join("|").toStdString();
    EXPECT_EQ(dialogs.messages()[0].text, "Der Empfänger hat Zugriff mit einem Gastpasswort NUR LESEN");
    EXPECT_EQ(dialogs.messages()[1].text, "Das Laufwerk ist jetzt für den Versand vorbereitet. Der Empfänger benötigt "
                                          "lediglich seinen eigenen Privaten Schlüssel!");
    // Preparing must not leave the drive password in the window's key material.
    EXPECT_FALSE(w.Keys().Material().hasKey());
    // A wrong password stores nothing.
    typed = { "falsch" };
    child<QPushButton>(w, "btnPrepareSend")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Sie haben kein gültiges Passwort für das ausgewählte Quor Laufwerk angegeben!");

    // A key-file key, enveloped as it is (it begins with a tab).
    vmq::BoundDriveEngine engine(*w.Engine());
    const vmq::DriveProperties props(engine);
    const vmq::KeyExchange exchange(props);
    // Sends directly through KeyExchange to the public copy of the own certificate, returning 0 on
    // success.
    ASSERT_EQ(exchange.Send(keyDrive, 0, *page().OwnCertificateObject()->CopyWithoutKey(), fileKey), 0);

    // Received: not saved as a key file, the drive opens with it.
    for (const std::string* file : { &drive, &keyDrive }) {
        choose(w, "btnSelectVolumeReceived", *file);
        typed = { QString::fromUtf8(kPassphrase) };
        replies["Soll der Schlüssel als Schlüsseldatei abgelegt werden?"] = vmq::mrNo;
        replies["Möchten Sie das Laufwerk laden?"] = vmq::mrYes;
        dialogs.clear();
        child<QPushButton>(w, "btnDecryptReceived")->click();
        const int slot = w.SlotsArea().Slots().SlotIndexOfPath(*file);
        ASSERT_GE(slot, 0) << texts().join("|").toStdString();
        EXPECT_FALSE(w.Keys().Material().hasKey());
        w.SlotsArea().SetSelectedSlot(slot);
        ASSERT_TRUE(w.Drives().UnmountDrive(true));
    }

    // Enveloped for someone else: the own key does not read it.
    auto stranger = vmq::CertificateProfile::Make({ "", "Fremd", "", "DE", "", "", "", "", "" }, 1024,
        QDateTime::currentDateTimeUtc());
    ASSERT_EQ(exchange.Send(drive, 0, *stranger, vmq::SecureString("geheim")), 0);
    choose(w, "btnSelectVolumeReceived", drive);
    typed = { QString::fromUtf8(kPassphrase) };
    dialogs.clear();
    child<QPushButton>(w, "btnDecryptReceived")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Zugangsinformationen konnten mit dem Zertifikat nicht ausgelesen werden!");
    // No envelope at all.
    const std::string none = newDrive("Leer.vmq");
    choose(w, "btnSelectVolumeReceived", none);
    child<QPushButton>(w, "btnDecryptReceived")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Das Laufwerk enthält keine Zugangsinformationen!");
}

TEST_F(TfmmainPki, ReceivedKeySavedAsKeyFileWithoutLosingAnOldOne)
{
    Tfmmain& w = started();
    makeOwnCertificate(w);
    const std::string drive = newDrive("Datei.vmq");
    vmq::BoundDriveEngine engine(*w.Engine());
    const vmq::DriveProperties props(engine);
    ASSERT_EQ(vmq::KeyExchange(props).Send(drive, 0, *page().OwnCertificateObject()->CopyWithoutKey(),
                  vmq::SecureString("geheim")), 0);
    // An existing key file whose content must survive a declined overwrite.
    const std::string keyFile = fx.sub("alt.vmk");
    ASSERT_TRUE(writeFile(keyFile, "alter Inhalt"));

    choose(w, "btnSelectVolumeReceived", drive);
    replies["Soll der Schlüssel als Schlüsseldatei abgelegt werden?"] = vmq::mrYes;
    // Declining the overwrite is reported as unable to save, and the old file keeps its content.
    replies["existiert bereits"] = vmq::mrNo;
    replies["Möchten Sie das Laufwerk laden?"] = vmq::mrNo;
    typed = { QString::fromUtf8(kPassphrase) };
    chooseFile = QString::fromStdString(keyFile);
    child<QPushButton>(w, "btnDecryptReceived")->click();
    EXPECT_TRUE(texts().contains("Kann Schlüsseldatei nicht speichern"));
    QFile old(QString::fromStdString(keyFile));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("alter Inhalt"));

    // In the second round overwriting and deleting the exchange are both accepted, and chooseFile
    // still names the same key file.
    replies["existiert bereits"] = vmq::mrYes;
    replies["Soll die Zugangsinformation gelöscht werden?"] = vmq::mrYes;
    typed = { QString::fromUtf8(kPassphrase) };
    dialogs.clear();
    child<QPushButton>(w, "btnDecryptReceived")->click();
    chooseFile.clear();
    EXPECT_TRUE(texts().first().startsWith("Soll der Schlüssel"));
    EXPECT_TRUE(texts().contains("Achtung!\r\nBewahren Sie die Schlüsseldatei an einem sicheren Ort auf. Mit Hilfe der "
                                 "Datei erhält man Zugang zum Laufwerk!"));
    QFile saved(QString::fromStdString(keyFile));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The saved key file has 256 bytes and begins with the seven bytes "geheim" plus a zero byte,
    // so the enveloped password sits at its start.
    EXPECT_EQ(bytes.size(), 256);
    EXPECT_EQ(bytes.left(7), QByteArray("geheim\0", 7));
    std::string pki;
    // The pki property is gone because deleting the access information was accepted.
    EXPECT_FALSE(props.Read(drive, "pki", 0, pki)); // deleted as asked
}

// A received key saved as a key file opens the drive it came from, through every reader of
// key files; one that cannot open it (a password longer than a key file holds) is not saved:
// nothing is left of it, the user is told, and the exchange is not offered for deletion.
TEST_F(TfmmainPki, AReceivedKeySavedAsKeyFileOpensItsDriveOrCountsAsNotSaved)
{
    Tfmmain& w = started();
    makeOwnCertificate(w);
    vmq::BoundDriveEngine engine(*w.Engine());
    const vmq::DriveProperties props(engine);
    // 120 characters, used as the second drive's password and as the password enveloped for it.
    const vmq::SecureString longPassword(std::string(120, 'L'));
    const std::string drive = newDrive("Urlaub.vmq", vmq::SecureString("geheim"));
    const std::string longDrive = newDrive("Lang.vmq", longPassword);
    // An empty key string selects the long password. For longDrive, *key is the terminating zero,
    // so a clone of longPassword is enveloped instead.
    for (const auto& [file, key] : { std::pair { &drive, "geheim" }, std::pair { &longDrive, "" } })
        ASSERT_EQ(vmq::KeyExchange(props).Send(*file, 0, *page().OwnCertificateObject()->CopyWithoutKey(),
                      *key ? vmq::SecureString(key) : longPassword.clone()), 0);
    const std::string folder = fx.sub("schluessel");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // Deleting is answered No, so the later check that the deletion question was never asked means
    // something.
    replies["Soll der Schlüssel als Schlüsseldatei abgelegt werden?"] = vmq::mrYes;
    replies["Soll die Zugangsinformation gelöscht werden?"] = vmq::mrNo;
    replies["Möchten Sie das Laufwerk laden?"] = vmq::mrNo;
    // Selects the received drive, supplies the passphrase and the target key file for a single
    // decrypt click, then clears chooseFile again.
    const auto receive = [&](const std::string& file, const std::string& keyFile) {
        choose(w, "btnSelectVolumeReceived", file);
        typed = { QString::fromUtf8(kPassphrase) };
        chooseFile = QString::fromStdString(keyFile);
        dialogs.clear();
        child<QPushButton>(w, "btnDecryptReceived")->click();
        chooseFile.clear();
    };

    const std::string keyFile = folder + "/Urlaub.vmk";
    receive(drive, keyFile);
    ASSERT_TRUE(texts().contains("Achtung!\r\nBewahren Sie die Schlüsseldatei an einem sicheren Ort auf. Mit Hilfe der "
                                 "Datei erhält man Zugang zum Laufwerk!"))
        << texts().join("|").toStdString();
    // The saved file must open the drive both through keyFileOpens and through ReadKeyFileForDrive
    // into key material backed by a fresh session pad.
    EXPECT_TRUE(keyFileOpens(*w.Engine(), drive, keyFile));
    vmq::SessionKeys session;
    session.MakeSessionPad();
    vmq::KeyMaterial automatic(session);
    ASSERT_TRUE(vmq::ReadKeyFileForDrive(automatic, keyFile));
    EXPECT_TRUE(keyOpens(*w.Engine(), drive, automatic.clearCurrentKeyCopy())) << "as the automatic key file";

    // The long password does not fit, so no file is saved and no deletion question is asked.
    receive(longDrive, folder + "/Lang.vmk");
    EXPECT_TRUE(texts().contains("Kann Schlüsseldatei nicht speichern")) << texts().join("|").toStdString();
    EXPECT_FALSE(texts().contains(QString::fromUtf8("Soll die Zugangsinformation gelöscht werden?\r\nDie Zugangsinformation "
                                                    "mit Privatem Schlüssel verliert Ihre Gültigkeit, sobald das "
                                                    "Laufwerkspasswort geändert wird")));
    // Hidden files are listed too, so nothing of the refused file may remain in the folder under
    // any name.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden),
        QStringList { "Urlaub.vmk" });
    std::string pki;
    // The envelope of the long drive is still present because it was never offered for deletion.
    EXPECT_TRUE(props.Read(longDrive, "pki", 0, pki));
}

// A key file made from mouse movement whose key holds zero bytes, up to its last byte, keeps
// opening the drive made with it.
TEST_F(TfmmainPki, AnEarlierKeyFileWithZeroBytesKeepsOpeningItsDrive)
{
    Tfmmain& w = started();
    // Builds 256 bytes by formula and zeroes bytes 95 to 99. The drive key is the first 100 bytes,
    // so it ends in those five zero bytes.
    std::string pool(256, '\0');
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = char(i * 37 + 11);
    pool.replace(95, 5, 5, '\0');
    const std::string keyFile = fx.sub("alt.vmk");
    ASSERT_TRUE(writeFile(keyFile, pool));
    const std::string drive = newDrive("Alt.vmq", vmq::SecureString(pool.substr(0, 100)));
    EXPECT_TRUE(keyFileOpens(*w.Engine(), drive, keyFile));
}

TEST_F(TfmmainPki, SignedDriveOffersTheCheckWhenOpenedButNotWhenDropped)
{
    Tfmmain& w = started();
    makeOwnCertificate(w);
    ownAsPartner(w);
    const std::string drive = newDrive("Angebot.vmq");
    choose(w, "btnOpenVolumeToSign", drive);
    typed = { QString::fromUtf8(kPassphrase) };
    child<QPushButton>(w, "btnSign")->click();
    ASSERT_EQ(dialogs.lastMessage().text, "Das Laufwerk wurde erfolgreich signiert!");
    // After signing, the drive carries a "sig" property but no "pki" one.
    EXPECT_TRUE(page().HasNamedProperty(drive, "sig"));
    EXPECT_FALSE(page().HasNamedProperty(drive, "pki"));

    // The file button: the question, and the check when taken.
    dialogs.clear();
    replies["Möchten Sie die Signatur prüfen?"] = vmq::mrYes;
    replies["Möchten Sie die Signatur löschen?"] = vmq::mrNo;
    // Passing false stands for opening through the file button. The question is asked, the check
    // runs because the answer was Yes, and true is returned.
    EXPECT_TRUE(page().OfferSignatureOrKeyExchange(drive, false));
    EXPECT_EQ(texts().first(), "Das Laufwerk wurde signiert.\r\nMöchten Sie die Signatur prüfen?");
    EXPECT_TRUE(texts().contains(QString("Authentizität und Integrität bestätigt!\r\n\r\nDas Laufwerk wurde vom "
                                         "angegebenen Absender signiert und wurde seit der Signierung nicht geändert.")));
    // Dropped on a slot or named on the command line: no signature question.
    dialogs.clear();
    // Passing true asks nothing and returns false.
    EXPECT_FALSE(page().OfferSignatureOrKeyExchange(drive, true));
    EXPECT_TRUE(dialogs.messages().empty());

    // Through the open button: asked, declined, then opened.
    replies["Möchten Sie die Signatur prüfen?"] = vmq::mrNo;
    // The open button takes the drive from the file dialog and "geheim" as its password. The
    // question comes first, is declined, and the drive still ends up in a slot.
    typed = { "geheim" };
    chooseFile = QString::fromStdString(drive);
    dialogs.clear();
    child<QPushButton>(w, "btnTraegerdatei")->click();
    chooseFile.clear();
    EXPECT_EQ(texts().value(0), "Das Laufwerk wurde signiert.\r\nMöchten Sie die Signatur prüfen?");
    EXPECT_GE(w.SlotsArea().Slots().SlotIndexOfPath(drive), 0);
}

TEST_F(TfmmainPki, HostileCertificateSettingsAreIgnored)
{
    {
        // The inner scope ends the first window's reference before fmmain.reset destroys that
        // window.
        Tfmmain& w = started();
        // Path-like values for the fingerprint and the store are saved to the settings so the next
        // start must reject them.
        ASSERT_TRUE(w.Settings()->writeString("Certificate", "Fingerprint", "../../x"));
        ASSERT_TRUE(w.Settings()->writeString("Certificate", "WinStore", "../MY"));
        ASSERT_TRUE(w.Settings()->save());
    }
    fmmain.reset();
    Tfmmain& w = started();
    EXPECT_EQ(page().OwnCertificateObject(), nullptr);
    EXPECT_TRUE(page().OwnFingerprint().isEmpty());
    // The store name falls back to "MY" and no certificate is loaded.
    EXPECT_EQ(page().OwnCertificateStore(), "MY");
    EXPECT_EQ(child<QLabel>(w, "lblCertificateStatus")->text(), "KEIN Zertifikat vorhanden");
}

TEST_F(TfmmainPki, PartnerCertificateFromFilesAndClipboard)
{
    Tfmmain& w = started();
    makeOwnCertificate(w);
    // Saved as DER under ".cer", loaded back with that filter.
    chooseFile = QString::fromStdString(fx.sub("eigen.pem"));
    nameFilter = "Binär kodiertes Zertifikat(*.cer)";
    child<QPushButton>(w, "btnSavePublic")->click();
    const QString cer = QString::fromStdString(fx.sub("eigen.cer"));
    ASSERT_TRUE(QFileInfo::exists(cer));
    chooseFile = cer;
    dialogs.clear();
    child<QPushButton>(w, "btnLoadPublic")->click();
    ASSERT_NE(page().PartnerCertificateObject(), nullptr);
    // The partner label's tooltip carries the loaded file's path, HTML-escaped inside qt tags.
    EXPECT_EQ(child<QLabel>(w, "lblPubKey")->toolTip(), "<qt>" + cer.toHtmlEscaped() + "</qt>");
    // Loading shows two messages; the first, with the caption Zertifikatinformation, notes that
    // the certificate has no private key.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].caption, "Zertifikatinformation");
    EXPECT_TRUE(dialogs.messages()[0].text.contains("Private Key does not exist"));

    // PEM with text around it in the clipboard; then something that is none.
    QApplication::clipboard()->setText(
        "Hallo,\nanbei:\n" + QString::fromStdString(vmq::CertificateToPEMText(page().OwnCertificateObject())) + "Gruß\n");
    child<QPushButton>(w, "FlatSpeedButton1")->click();
    EXPECT_NE(page().PartnerCertificateObject(), nullptr);
    // Text without a certificate clears the partner certificate and turns off the indicator.
    QApplication::clipboard()->setText("kein Zertifikat");
    child<QPushButton>(w, "FlatSpeedButton1")->click();
    EXPECT_EQ(page().PartnerCertificateObject(), nullptr);
    EXPECT_EQ(dialogs.lastMessage().text, "Es befindet sich kein Schlüssel mit gültigem Format in der Zwischenablage!");
    EXPECT_FALSE(child<QLabel>(w, "indiPub")->property("present").toBool());
    // A broken file.
    nameFilter.clear();
    const std::string broken = fx.sub("kaputt.pem");
    ASSERT_TRUE(writeFile(broken, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    chooseFile = QString::fromStdString(broken);
    child<QPushButton>(w, "btnLoadPublic")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Kein Schlüssel mit gültigem Format!");
    chooseFile.clear();
}
