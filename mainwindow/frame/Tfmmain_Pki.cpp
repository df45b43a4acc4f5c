// The window's certificate page: the own certificate (made, stored, shown), the partner's
// certificate, signing and checking drive files, and handing a drive's key to a partner.

#include "mainwindow/frame/Tfmmain.h"

#include "core/SecureString.h"
#include "core/TfmBusy.h"
#include "credentials/CertBasedEncryption.h"
#include "credentials/CertificateProfile.h"
#include "credentials/KeyFile.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmCertInfo.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/pki/DriveProperties.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/pki/KeyExchange.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/pki/PkiState.h"
#include "mainwindow/tools/ToolsPage.h"
#include "platform/CertStoreFolder.h"
#include "platform/IniFile.h"
#include "platform/DialogSeam.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

using vmq::SecureString;
using vmq::TCertificate;
using Panel = PkiPage::Panel;

namespace {

const char* const kCertificateFilter[] = { "PEM kodiertes Zertifikat (*.pem)", "Binär kodiertes Zertifikat(*.cer)",
    "Klartextschlüssel (*.txt)", "Alle Dateien (*.*)" };
const char* const kWait = "Dies kann einige Minuten dauern!";
const char* const kPassphrasePrompt = "Passwort für den Privaten Schlüssel";
const char* const kNeedCertificate
    = "Um Quor Laufwerke signieren und versenden zu können benötigen Sie"
      " ein <b>ZERTIFIKAT</b>. <br><br>Velmorande"
      " Quor erzeugt ein Zertifikat und legt dieses als geschütztes Objekt ab. <br><br>Bitte wählen Sie die "
      "<b><FONT color=\"#FFFFFF\" bgcolor=\"#FF0000\">Sicherheitsstufe HOCH</FONT></b>!";
constexpr qint64 kMaxCertificateFile = 1 << 20;

QStringList CertificateFilters()
{
    QStringList filters;
    for (const char* filter : kCertificateFilter)
        filters << QString::fromUtf8(filter);
    return filters;
}

bool DerFilterChosen(const QFileDialog& dialog) { return dialog.selectedNameFilter() == CertificateFilters()[1]; }

// A common name as a proposed file name: it names a file in the chosen folder, nothing else.
QString FileNameOf(QString name)
{
    name.replace('/', '_');
    if (name.isEmpty() || name == "." || name == "..")
        name = "Zertifikat";
    return name + ".pem";
}

std::string Text(const QString& text) { return text.toStdString(); }

} // namespace

void Tfmmain::wirePki()
{
    m_pki = std::make_shared<TfmmainPkiState>();
    PkiPage* page = m_tools->Pki();
    connect(page, &PkiPage::btnSetTimeoutClick, this, &Tfmmain::btnSetTimeoutClick);
    connect(page, &PkiPage::btnSavePublicClick, this, &Tfmmain::btnSavePublicClick);
    connect(page, &PkiPage::btnLoadPublicClick, this, &Tfmmain::btnLoadPublicClick);
    connect(page, &PkiPage::FlatSpeedButton1Click, this, &Tfmmain::FlatSpeedButton1Click);
    connect(page, &PkiPage::btnSaveForeignPublicKeyClick, this, &Tfmmain::btnSaveForeignPublicKeyClick);
    connect(page, &PkiPage::lblCertificateStatusClick, this, &Tfmmain::lblCertificateStatusClick);
    connect(page, &PkiPage::lblPubKeyClick, this, &Tfmmain::lblPubKeyClick);
    connect(page, &PkiPage::btnOpenVolumeToSignClick, this, &Tfmmain::btnOpenVolumeToSignClick);
    connect(page, &PkiPage::btnSignClick, this, &Tfmmain::btnSignClick);
    connect(page, &PkiPage::btnOpenVolumeToVerifyClick, this, &Tfmmain::btnOpenVolumeToVerifyClick);
    connect(page, &PkiPage::btncheckSigClick, this, &Tfmmain::btncheckSigClick);
    connect(page, &PkiPage::btnOpenVolumeToSendClick, this, &Tfmmain::btnOpenVolumeToSendClick);
    connect(page, &PkiPage::btnPrepareSendClick, this, &Tfmmain::btnPrepareSendClick);
    connect(page, &PkiPage::btnSelectVolumeReceivedClick, this, &Tfmmain::btnSelectVolumeReceivedClick);
    connect(page, &PkiPage::btnDecryptReceivedClick, this, &Tfmmain::btnDecryptReceivedClick);
}

PkiPage& Tfmmain::Pki() const { return *m_tools->Pki(); }

const TCertificate* Tfmmain::OwnCertificateObject() const { return FOwnCertificate ? m_pki->own.get() : nullptr; }

const TCertificate* Tfmmain::PartnerCertificateObject() const
{
    return FPartnerCertificate ? m_pki->partner.get() : nullptr;
}

// ---- the own certificate from the settings, and at the end ----

void Tfmmain::FindOwnCertificate()
{
    // Only a plain store name and a thumbprint are looked up: neither may lead out of the store.
    if (!vmq::CertStoreFolder::IsStoreName(Text(FOwnCertificateStore)))
        FOwnCertificateStore = "MY";
    if (FOwnFingerprint.isEmpty())
        return;
    auto found = std::make_unique<TCertificate>();
    int index = -1;
    if (!vmq::CertStoreFolder::IsThumbprint(Text(FOwnFingerprint))
        || !vmq::ReadCertificateFromWinStore(Text(FOwnFingerprint), Text(FOwnCertificateStore), *found, index)
        || !found->HasPrivateKey()) {
        FOwnFingerprint.clear();
        return;
    }
    m_pki->own = std::move(found);
    FOwnCertificate = true;
    Pki().ShowOwnCertificate(vmq::SubjectCommonName(m_pki->own.get()),
        QString::fromStdString(vmq::CertificateToPEMText(m_pki->own.get())));
}

void Tfmmain::FreeCertificates()
{
    // The own and the partners' certificates leave the memory.
    if (!m_pki)
        return;
    m_pki->own.reset();
    m_pki->partner.reset();
    FOwnCertificate = false;
    FPartnerCertificate = false;
}

// ---- helpers ----

bool Tfmmain::RunPkiWorker(const std::function<void()>& start, QThread& worker, const QString& main)
{
    vmq::TfmBusy busy(this);
    busy.SetMainText(main);
    busy.SetMessageText(QString::fromUtf8(kWait));
    // Connected before the start, so an early end still closes the dialog once it runs.
    connect(&worker, &QThread::finished, &busy, &QDialog::accept);
    start();
    vmq::execDialog(busy);
    worker.wait();
    return busy.Cancelled();
}

std::unique_ptr<TCertificate> Tfmmain::CloneOwnCertificate()
{
    // A stored key is locked by its passphrase: asked at each use, on this thread.
    vmq::SetPrivateKeyPassphraseProvider([this](SecureString& passphrase) {
        vmq::TPasswordDlg dialog(this);
        dialog.SetPrompt(QString::fromUtf8(kPassphrasePrompt));
        dialog.SetKeyFileEnabled(false);
        vmq::execDialog(dialog);
        const bool taken = !dialog.Cancelled();
        if (taken)
            passphrase = dialog.ReadPassword();
        dialog.WipeAll();
        return taken;
    });
    std::unique_ptr<TCertificate> clone = vmq::CloneCertificateWithKey(OwnCertificateObject());
    vmq::SetPrivateKeyPassphraseProvider(nullptr);
    return clone;
}

void Tfmmain::ShowCertificateInformation(const TCertificate* cert)
{
    QStringList lines;
    vmq::GetCertificateInfo(cert, lines);
    ShowMessageDialog("Zertifikatinformation", lines.join("\n").toHtmlEscaped(), vmq::mbOK, 2);
}

void Tfmmain::OfferCertificateCreation()
{
    ShowInfoMessage(QString::fromUtf8(kNeedCertificate));
    btnSetTimeoutClick();
}

bool Tfmmain::ChooseFileForPki(int panel, const QString& reason)
{
    const Panel which = static_cast<Panel>(panel);
    return ChooseDriveFileForPage(Pki().FileLabel(which), Pki().ActionButton(which), reason);
}

bool Tfmmain::ExistingNewFormatDrive(int panel, std::string& file, int64_t& offset)
{
    file = Text(Pki().ChosenFile(static_cast<Panel>(panel)));
    if (!QFileInfo(QString::fromStdString(file)).isFile()) {
        ShowErrorMessage("Die Laufwerksdatei existiert nicht!");
        return false;
    }
    return ProbeNewFormat(file, offset) && FEngine;
}

// ---- making the own certificate ----

void Tfmmain::btnSetTimeoutClick()
{
    if (m_pki->keyThread.isRunning()) {
        m_pki->cancel = true;
        return;
    }
    m_pki->cancel = false;
    vmq::TfmCertInfo info(this);
    vmq::execDialog(info);
    if (!info.Accepted())
        return;
    const vmq::TCertSubject subject { info.FirstName(), info.LastName(), info.Street(), info.Country(),
        info.PostalCode(), info.City(), info.Company(), info.Department(), info.Email() };
    PkiPage& page = Pki();
    page.SetKeyStatus("Erstelle Zertifikat! Dies kann einige Minuten dauern!");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int bits = page.ShortKeyChosen() ? 1024 : 2048;
    const bool busyCancelled = RunPkiWorker(
        [&] { m_pki->keyThread.Start(FOwnCertificate, subject, bits); }, m_pki->keyThread, "Generiere Zertifikat");
    m_pki->cancel = m_pki->cancel || busyCancelled;
    page.SetKeyStatus(QString());
    QApplication::restoreOverrideCursor();
    page.ScrollPublicKeyToTop();
    std::unique_ptr<TCertificate> made = m_pki->keyThread.TakeCertificate();

    auto showNone = [&] {
        FOwnCertificate = false;
        FOwnFingerprint.clear();
        page.ShowNoCertificate();
    };
    if (m_pki->cancel) {
        showNone();
        ShowInfoMessage("Zertifikaterstellung wurde abgebrochen!");
    } else if (!m_pki->keyThread.Error().isEmpty()) {
        ShowErrorMessage(m_pki->keyThread.Error());
    } else {
        page.ClearPublicKey();
        SecureString passphrase;
        const std::string store = Text(FOwnCertificateStore);
        if (ShowNewPasswordDialog(QString::fromUtf8(kPassphrasePrompt), passphrase) && !passphrase.empty()
            && vmq::AddCertificateToWinStore(store, made.get(), passphrase)) {
            // From now on the key is the stored, locked one: its passphrase is asked at each use.
            auto stored = std::make_unique<TCertificate>();
            int index = -1;
            const std::string thumbprint = made->Thumbprint();
            if (!vmq::ReadCertificateFromWinStore(thumbprint, store, *stored, index))
                stored = std::move(made);
            m_pki->own = std::move(stored);
            FOwnFingerprint = QString::fromStdString(thumbprint);
            FOwnCertificate = true;
            ShowInfoMessage("Das Zertifikat wurde erfolgreich erstellt!");
            page.ShowOwnCertificate(vmq::SubjectCommonName(m_pki->own.get()),
                QString::fromStdString(vmq::CertificateToPEMText(m_pki->own.get())));
            page.SetKeyStatus("Im Textfeld finden Sie Ihren Öffentlichen Schlüssel");
        } else {
            showNone();
            ShowErrorMessage("Das Zertifikat wurde nicht gespeichert!");
        }
        passphrase.wipe();
        if (FSettings && !FSettings->writeString("Certificate", "Fingerprint", FOwnFingerprint))
            ShowErrorMessage(QString("Die Einstellungen konnten nicht in %1 gespeichert werden.").arg(FSettings->path()));
    }
    m_pki->cancel = false;
}

// ---- saving and loading certificates ----

void Tfmmain::SaveCertificateToFile(const TCertificate* cert, const QString& commonName)
{
    QFileDialog dialog(this, "Speicherort Öffentlicher Schlüssel");
    dialog.setObjectName("sdlgCertificate");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(CertificateFilters());
    dialog.setDefaultSuffix("pem");
    dialog.setHistory({});
    dialog.selectFile(FileNameOf(commonName));
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString file = dialog.selectedFiles().first();
    QByteArray bytes;
    if (DerFilterChosen(dialog)) {
        const QFileInfo info(file);
        if (info.suffix().toLower() != "cer")
            file = info.path() + "/" + info.completeBaseName() + ".cer";
        const std::string der = cert->Der();
        bytes = QByteArray(der.data(), static_cast<qsizetype>(der.size()));
    } else {
        bytes = QByteArray::fromStdString(vmq::CertificateToPEMText(cert));
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        ShowErrorMessage(QString("Die Datei %1 konnte nicht geschrieben werden.").arg(file.toHtmlEscaped()));
}

void Tfmmain::btnSavePublicClick()
{
    if (m_pki->keyThread.isRunning() || !OwnCertificateObject())
        return;
    SaveCertificateToFile(OwnCertificateObject(), Pki().OwnCommonNameShown());
}

void Tfmmain::btnSaveForeignPublicKeyClick()
{
    if (m_pki->keyThread.isRunning() || !PartnerCertificateObject())
        return;
    SaveCertificateToFile(PartnerCertificateObject(), Pki().PartnerCommonNameShown());
}

void Tfmmain::TakePartnerCertificate(std::unique_ptr<TCertificate> cert, const QString& file)
{
    m_pki->partner = std::move(cert);
    FPartnerCertificate = true;
    Pki().ShowPartner(vmq::SubjectCommonName(m_pki->partner.get()), file);
    ShowCertificateInformation(m_pki->partner.get());
    QString status;
    vmq::ValidateCertificate(m_pki->partner.get(), nullptr, status);
    ShowWarningMessage(status);
}

void Tfmmain::btnLoadPublicClick()
{
    if (m_pki->keyThread.isRunning())
        return;
    QFileDialog dialog(this, "Öffentlichen Schlüssel laden");
    dialog.setObjectName("odlgCertificate");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(CertificateFilters());
    dialog.setDefaultSuffix("pem");
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    Pki().ShowNoPartner();
    std::unique_ptr<TCertificate> cert;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly) && in.size() <= kMaxCertificateFile) {
        const std::string bytes = in.readAll().toStdString();
        cert = DerFilterChosen(dialog) ? TCertificate::FromDer(bytes) : TCertificate::FromPem(vmq::TrimCertText(bytes));
    }
    if (!cert) {
        FPartnerCertificate = false;
        ShowInfoMessage("Kein Schlüssel mit gültigem Format!");
        Pki().ShowNoPartner();
        return;
    }
    TakePartnerCertificate(std::move(cert), file);
}

void Tfmmain::FlatSpeedButton1Click()
{
    if (m_pki->keyThread.isRunning())
        return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        ShowInfoMessage("Es befindet sich kein Schlüssel in der Zwischenablage!");
        return;
    }
    Pki().ShowNoPartner();
    std::string pem(vmq::TrimCertText(text.toStdString()));
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    const size_t from = pem.find(begin);
    const size_t to = from == std::string::npos ? std::string::npos : pem.find(end, from);
    if (from != std::string::npos && to != std::string::npos)
        pem = pem.substr(from, to + end.size() - from);
    std::unique_ptr<TCertificate> cert = TCertificate::FromPem(pem);
    if (!cert) {
        FPartnerCertificate = false;
        ShowInfoMessage("Es befindet sich kein Schlüssel mit gültigem Format in der Zwischenablage!");
        return;
    }
    TakePartnerCertificate(std::move(cert), QString());
}

void Tfmmain::lblCertificateStatusClick()
{
    if (OwnCertificateObject())
        ShowCertificateInformation(OwnCertificateObject());
}

void Tfmmain::lblPubKeyClick()
{
    if (PartnerCertificateObject())
        ShowCertificateInformation(PartnerCertificateObject());
}

// ---- choosing the drive files ----

void Tfmmain::btnOpenVolumeToSignClick()
{
    ChooseFileForPki(int(Panel::Sign), " Um das Laufwerk zu signieren, muss es geschlossen werden.");
}

void Tfmmain::btnOpenVolumeToVerifyClick()
{
    ChooseFileForPki(int(Panel::Verify), " Um die Signatur zu prüfen, muss das Laufwerk geschlossen sein!");
}

void Tfmmain::btnOpenVolumeToSendClick()
{
    ChooseFileForPki(int(Panel::Send), " Um das Laufwerk für den Versand vorzubereiten, muss es geschlossen sein!");
}

void Tfmmain::btnSelectVolumeReceivedClick()
{
    ChooseFileForPki(int(Panel::Receive), " Um das Passwort auszulesen, darf das Laufwerk nicht geladen sein!");
}

// ---- signing and checking ----

void Tfmmain::btnSignClick()
{
    if (!FOwnCertificate) {
        OfferCertificateCreation();
        return;
    }
    std::string file;
    int64_t offset = 0;
    if (!ExistingNewFormatDrive(int(Panel::Sign), file, offset))
        return;
    if (m_pki->signThread.isRunning()) {
        m_pki->cancel = true;
        return;
    }
    std::unique_ptr<TCertificate> signer = CloneOwnCertificate();
    const vmq::DriveProperties engine(*FEngine);
    RunPkiWorker([&] { m_pki->signThread.Start(engine, file, FOwnCertificate, std::move(signer)); },
        m_pki->signThread, "Berechne Signatur");
    const vmq::TDriveSignatureResult& result = m_pki->signThread.Result();
    if (!result.error.isEmpty())
        ShowErrorMessage(result.error);
    else
        ShowInfoMessage("Das Laufwerk wurde erfolgreich signiert!");
    m_pki->cancel = false;
}

void Tfmmain::btncheckSigClick() { VerifyDriveSignature(); }

void Tfmmain::VerifyDriveSignature()
{
    if (!PartnerCertificateObject()) {
        ShowErrorMessage("Sie müssen das <b>Zertifikat (den Öffentlichen Schlüssel)</b> des Senders laden!");
        return;
    }
    const std::string file = Text(Pki().ChosenFile(Panel::Verify));
    int64_t offset = 0;
    if (!ProbeNewFormat(file, offset) || !FEngine)
        return;
    if (m_pki->testSignThread.isRunning()) {
        m_pki->cancel = true;
        return;
    }
    // A plain copy: checking needs the partner's public key only.
    std::unique_ptr<TCertificate> sender = PartnerCertificateObject()->CopyWithoutKey();
    const vmq::DriveProperties engine(*FEngine);
    RunPkiWorker([&] { m_pki->testSignThread.Start(engine, file, std::move(sender)); }, m_pki->testSignThread,
        "Prüfe Signatur");
    const vmq::TDriveSignatureResult result = m_pki->testSignThread.Result();
    if (!result.error.isEmpty())
        ShowErrorMessage(result.error);
    else
        ShowInfoMessage("Authentizität und Integrität bestätigt!\r\n\r\nDas Laufwerk wurde vom angegebenen Absender "
                        "signiert und wurde seit der Signierung nicht geändert.");
    if (result.status != vmq::DriveSignature::stNotSigned && AskQuestion("Möchten Sie die Signatur löschen?") == vmq::mrYes
        && engine.Delete(file, "sig", offset) != 0)
        ShowErrorMessage("Die Signatur konnte nicht gelöscht werden!");
    m_pki->cancel = false;
}

// ---- the key exchange ----

void Tfmmain::btnPrepareSendClick() { PrepareKeyExchange(); }

void Tfmmain::PrepareKeyExchange()
{
    std::string file;
    int64_t offset = 0;
    if (!ExistingNewFormatDrive(int(Panel::Send), file, offset))
        return;
    if (!PartnerCertificateObject()) {
        ShowErrorMessage("Sie müssen den Öffentlichen Schlüssel des Empfängers einlesen!");
        return;
    }
    const SecureString saved = FKeyMaterial.scrambledCurrentKey();
    // Whatever happens below, the key held before comes back.
    struct Restore {
        vmq::KeyMaterial& keys;
        const SecureString& saved;
        ~Restore() { keys.restoreScrambledCurrentKey(saved); }
    } restore { FKeyMaterial, saved };
    FKeyMaterial.ClearCurrentKey();
    if (!GetPassword(1, false, "Gültiges Passwort für das Laufwerk"))
        return;
    if (!FKeyMaterial.hasKey()) {
        ShowErrorMessage("Sie müssen ein Passwort für den Zugriff auf das Laufwerk festlegen");
        return;
    }
    const vmq::DriveProperties engine(*FEngine);
    const vmq::KeyExchange exchange(engine);
    const int32_t kind = FKeyMaterial.withUnscrambledKey(
        [&](const SecureString& key) { return exchange.PasswordKind(file, offset, key); });
    const QString access = vmq::KeyExchange::AccessKindText(kind);
    if (access.isEmpty()) {
        ShowErrorMessage("Sie haben kein gültiges Passwort für das ausgewählte Quor Laufwerk angegeben!");
        return;
    }
    ShowInfoMessage(access);
    const int32_t stored = FKeyMaterial.withUnscrambledKey(
        [&](const SecureString& key) { return exchange.Send(file, offset, *PartnerCertificateObject(), key); });
    bool ok = false;
    const QString text = vmq::KeyExchange::StoreResultText(stored, ok);
    if (ok)
        ShowInfoMessage(text);
    else
        ShowErrorMessage(text);
}

void Tfmmain::btnDecryptReceivedClick() { ReceiveExchangedKey(); }

void Tfmmain::ReceiveExchangedKey()
{
    if (!FOwnCertificate) {
        OfferCertificateCreation();
        return;
    }
    const std::string file = Text(Pki().ChosenFile(Panel::Receive));
    int64_t offset = 0;
    if (!ProbeNewFormat(file, offset) || !FEngine)
        return;
    std::string envelope;
    if (!ReadKeyExchangeProperty(file, offset, envelope)) {
        ShowErrorMessage("Das Laufwerk enthält keine Zugangsinformationen!");
        return;
    }
    std::unique_ptr<TCertificate> own = CloneOwnCertificate();
    if (!own) {
        ShowErrorMessage("Zugangsinformationen konnten mit dem Privaten Schlüssel nicht extrahiert werden!");
        return;
    }
    SecureString password;
    const bool opened = vmq::KeyExchange::OpenEnvelope(*own, envelope, password);
    OPENSSL_cleanse(envelope.data(), envelope.size());
    own.reset();
    if (!opened) {
        ShowErrorMessage("Zugangsinformationen konnten mit dem Zertifikat nicht ausgelesen werden!");
        return;
    }
    // Held scrambled with the session pad until it is used.
    FKeys.Scramble(password);
    const vmq::DriveProperties engine(*FEngine);
    if (AskQuestion("Soll der Schlüssel als Schlüsseldatei abgelegt werden?") == vmq::mrYes) {
        FKeys.Scramble(password);
        const bool saved = SavePasswordAsKeyFile(password);
        FKeys.Scramble(password);
        if (saved) {
            ShowWarningMessage("Achtung!\r\nBewahren Sie die Schlüsseldatei an einem sicheren Ort auf. Mit Hilfe der "
                               "Datei erhält man Zugang zum Laufwerk!");
            if (AskQuestion("Soll die Zugangsinformation gelöscht werden?\r\nDie Zugangsinformation mit Privatem "
                            "Schlüssel verliert Ihre Gültigkeit, sobald das Laufwerkspasswort geändert wird")
                    == vmq::mrYes
                && engine.Delete(file, "pki", offset) != 0) {
                ShowErrorMessage("Die Zugangsinformationen konnten nicht gelöscht werden!");
                password.wipe();
                return;
            }
        } else {
            ShowErrorMessage("Kann Schlüsseldatei nicht speichern");
        }
    }
    if (AskQuestion("Möchten Sie das Laufwerk laden?") == vmq::mrYes) {
        FKeyMaterial.restoreScrambledCurrentKey(password);
        if (!WorkgroupWriteConflict(file)) {
            vmq::MountRequest request;
            request.kind = 1;
            request.useArguments = true;
            request.file = file;
            request.letter = m_slots->ChosenLetter().toStdString();
            MountDrive(request);
        }
        ClearCurrentKey();
    }
    password.wipe();
}

bool Tfmmain::SavePasswordAsKeyFile(const SecureString& password)
{
    QFileDialog sdlg(this, "Schlüsseldatei speichern");
    sdlg.setObjectName("sdlg");
    sdlg.setAcceptMode(QFileDialog::AcceptSave);
    sdlg.setNameFilters({ "Schlüsseldatei (*.vmk)", "Alle Dateien (*.*)" });
    sdlg.setDefaultSuffix("vmk");
    sdlg.selectFile("Schlüsseldatei");
    sdlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (vmq::execDialog(sdlg) != QDialog::Accepted || sdlg.selectedFiles().isEmpty())
        return false;
    const QString target = sdlg.selectedFiles().first();
    // An existing key file is replaced only when the user says so, and then only once the new one is whole.
    if (QFileInfo::exists(target)
        && AskQuestion(QString("Die Datei %1 existiert bereits. Soll sie ersetzt werden?").arg(target.toHtmlEscaped()))
            != vmq::mrYes)
        return false;
    SecureString record(std::string(vmq::KeyFile::PoolSize, '\0'));
    std::memcpy(record.data(), password.data(), std::min<size_t>(password.size(), vmq::KeyFile::KeySize));
    const bool written = vmq::KeyFile::WriteImage(Text(target), vmq::KeyFile::EncodePlain(record), nullptr);
    record.wipe();
    return written;
}

// ---- the properties and the offer on opening ----

bool Tfmmain::HasNamedProperty(const std::string& file, const char* name)
{
    if (!FEngine || !QFileInfo(QString::fromStdString(file)).isFile())
        return false;
    if (vmq::IsNtfsCompressed(file)) {
        ShowErrorMessage(QString::fromStdString(vmq::TVMQEngine::EngineErrorText(9)));
        return false;
    }
    int64_t offset = 0;
    if (ProbeVolume(file, offset) <= 3)
        return false;
    std::string bytes;
    const bool present = vmq::DriveProperties(*FEngine).Read(file, name, offset, bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return present;
}

bool Tfmmain::ReadKeyExchangeProperty(const std::string& file, int64_t offset, std::string& bytes)
{
    return FEngine && vmq::DriveProperties(*FEngine).Read(file, "pki", offset, bytes);
}

bool Tfmmain::ReadSignatureProperty(const std::string& file, int64_t offset, std::string& bytes)
{
    return FEngine && vmq::DriveProperties(*FEngine).Read(file, "sig", offset, bytes);
}

bool Tfmmain::OfferSignatureOrKeyExchange(const std::string& file, bool skipSignature)
{
    const QString path = QString::fromStdString(file);
    if (!skipSignature && Options().CheckSigned && HasNamedProperty(file, "sig")
        && AskQuestion("Das Laufwerk wurde signiert.\r\nMöchten Sie die Signatur prüfen?") == vmq::mrYes) {
        Pki().SetChosenFile(Panel::Verify, path);
        VerifyDriveSignature();
        return true;
    }
    if (Options().CheckKeyTransmission && HasNamedProperty(file, "pki")
        && AskQuestion("Das Laufwerk enthält einen Austauschschlüssel.\r\nMöchten Sie den Schlüssel auslesen?")
            == vmq::mrYes) {
        Pki().SetChosenFile(Panel::Receive, path);
        ReceiveExchangedKey();
        return true;
    }
    return false;
}
