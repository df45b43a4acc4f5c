// What the certificate page does: the own certificate (made, stored, shown), the partner's
// certificate, signing and checking drive files, and handing a drive's key to a partner.

#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/common/DialogFolder.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/DriveChooser.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotChoice.h"

#include "core/SecureString.h"
#include "core/TfmBusy.h"
#include "core/VMQEngine.h"
#include "platform/FailureLog.h"
#include "credentials/CertBasedEncryption.h"
#include "credentials/CertificateProfile.h"
#include "credentials/KeyFile.h"
#include "credentials/KeyFileReplacement.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmCertInfo.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/pki/DriveProperties.h"
#include "mainwindow/pki/KeyExchange.h"
#include "mainwindow/pki/PkiState.h"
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

// The order of these filters matters: DerFilterChosen compares the chosen filter with entry 1, so
// the binary entry must stay second.
const char* const kCertificateFilter[] = { "PEM kodiertes Zertifikat (*.pem)", "Binär kodiertes Zertifikat(*.cer)",
    "Klartextschlüssel (*.txt)", "Alle Dateien (*.*)" };
const char* const kWait = "Dies kann einige Minuten dauern!";
const char* const kPassphrasePrompt = "Passwort für den Privaten Schlüssel";
const char* const kNeedCertificate
    = "Um Quor Laufwerke signieren und versenden zu können benötigen Sie"
      " ein <b>ZERTIFIKAT</b>. <br><br>Velmorande"
      " Quor erzeugt ein Zertifikat und legt dieses als geschütztes Objekt ab. <br><br>Bitte wählen Sie die "
      "<b><FONT color=\"#FFFFFF\" bgcolor=\"#FF0000\">Sicherheitsstufe HOCH</FONT></b>!";
// 1 << 20 is 1048576 bytes, so btnLoadPublicClick refuses any certificate file larger than 1 MiB.
constexpr qint64 kMaxCertificateFile = 1 << 20;

// Builds a new list on each call from the UTF-8 texts. The dialogs and DerFilterChosen therefore
// see the same strings, and string equality is how the filter choice is matched.
QStringList CertificateFilters()
{
    QStringList filters;
    for (const char* filter : kCertificateFilter)
        filters << QString::fromUtf8(filter);
    return filters;
}

// The filter the user picked decides the encoding, not the file's suffix: "x.pem" read or written
// with the binary filter is treated as DER.
bool DerFilterChosen(const QFileDialog& dialog) { return dialog.selectedNameFilter() == CertificateFilters()[1]; }

// A common name as a proposed file name: it names a file in the chosen folder, nothing else.
QString FileNameOf(QString name)
{
    // Slashes become underscores, so "A/B" is proposed as "A_B.pem" and stays a single file name.
    name.replace('/', '_');
    // An empty name, "." or ".." would not name a file of its own, so each becomes
    // "Zertifikat.pem".
    if (name.isEmpty() || name == "." || name == "..")
        name = "Zertifikat";
    return name + ".pem";
}

// Converts through QString::toStdString, so the std::string holds UTF-8.
std::string Text(const QString& text) { return text.toStdString(); }

} // namespace

// Defaulted in this file, where PkiState's full definition is visible.
PkiPage::~PkiPage() = default;

// The pointer is handed out only while FOwnCertificate is set, so a certificate still held in
// m_pki but flagged off reads as none.
const TCertificate* PkiPage::OwnCertificateObject() const { return FOwnCertificate ? m_pki->own.get() : nullptr; }

const TCertificate* PkiPage::PartnerCertificateObject() const
{
    return FPartnerCertificate ? m_pki->partner.get() : nullptr;
}

// ---- the own certificate from the settings, and at the end ----

void PkiPage::LoadCertificateSettings(vmq::IniFile* settingsFile, const QString& dataFolder, const QString& settingsPath)
{
    // The settings file is kept for later writes. A null file is allowed and is checked before
    // every use here.
    m_settings = settingsFile;
    FOwnCertificate = false;
    FPartnerCertificate = false;
    vmq::IniFile* settings = m_settings;
    // With no settings file, the fingerprint stays empty and the store falls back to "MY".
    FOwnFingerprint = settings ? settings->readString("Certificate", "Fingerprint") : QString();
    FOwnCertificateStore = settings ? settings->readString("Certificate", "WinStore", "MY") : QString("MY");
    // Migration runs before the lookup, so a fingerprint taken from the old file is looked up in
    // the same call.
    MigrateCertificateSettings(dataFolder, settingsPath);
    FindOwnCertificate();
}

void PkiPage::MigrateCertificateSettings(const QString& dataFolder, const QString& settingsPath)
{
    // Once: the own certificate chosen in the previous program version.
    if (!FOwnFingerprint.isEmpty() || dataFolder.isEmpty())
        return;
    // dataFolder is joined without a separator, so it must already end in one.
    const QString old = dataFolder + "VMQuor7.ini";
    if (!QFileInfo(old).isFile())
        return;
    try {
        const vmq::IniFile previous(old);
        const QString fingerprint = previous.readString("Certificate", "Fingerprint");
        // The store name is taken from the old file even when it has no fingerprint.
        // FindOwnCertificate later resets an unusable name to "MY".
        FOwnCertificateStore = previous.readString("Certificate", "WinStore", "MY");
        if (!fingerprint.isEmpty()) {
            FOwnFingerprint = fingerprint;
            vmq::IniFile* settings = m_settings;
            // A failed write is only reported: the migrated fingerprint is still used for this
            // run.
            if (settings && !settings->writeString("Certificate", "Fingerprint", fingerprint))
                m_messages.ShowErrorMessage(QString("Die Einstellungen konnten nicht in %1 gespeichert werden.").arg(settingsPath.toHtmlEscaped()));
        }
    } catch (...) {
        // Any exception from reading the old file is logged and swallowed. The settings then stay
        // as far as they had got.
        vmq::LogCaughtException("MigrateCertificateSettings");
    }
}

void PkiPage::FindOwnCertificate()
{
    // Only a plain store name and a thumbprint are looked up: neither may lead out of the store.
    if (!vmq::CertStoreFolder::IsStoreName(Text(FOwnCertificateStore)))
        FOwnCertificateStore = "MY";
    // No fingerprint means no own certificate. The flags stay as LoadCertificateSettings left
    // them.
    if (FOwnFingerprint.isEmpty())
        return;
    auto found = std::make_unique<TCertificate>();
    int index = -1;
    // Three conditions must hold: the thumbprint must pass the format check, the certificate must
    // be found in the store, and it must carry a private key. If any fails, the fingerprint is
    // cleared in memory, so later writes of the settings drop it.
    if (!vmq::CertStoreFolder::IsThumbprint(Text(FOwnFingerprint))
        || !vmq::ReadCertificateFromWinStore(Text(FOwnFingerprint), Text(FOwnCertificateStore), *found, index)
        || !found->HasPrivateKey()) {
        FOwnFingerprint.clear();
        return;
    }
    // The held certificate is replaced only on success; the flag follows right after.
    m_pki->own = std::move(found);
    FOwnCertificate = true;
    ShowOwnCertificate(vmq::SubjectCommonName(m_pki->own.get()),
        QString::fromStdString(vmq::CertificateToPEMText(m_pki->own.get())));
}

void PkiPage::FreeCertificates()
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

bool PkiPage::RunPkiWorker(const std::function<void()>& start, QThread& worker, const QString& main)
{
    // The busy dialog is modal on the page's window. It shows the main text and the waiting note
    // while the worker runs.
    vmq::TfmBusy busy(window());
    busy.SetMainText(main);
    busy.SetMessageText(QString::fromUtf8(kWait));
    // Connected before the start, so an early end still closes the dialog once it runs.
    connect(&worker, &QThread::finished, &busy, &QDialog::accept);
    // start must launch the worker thread; the dialog then waits for its finished signal.
    start();
    vmq::execDialog(busy);
    // Waits even after the dialog was cancelled, so callers read results and release captured
    // locals only once the worker has stopped.
    worker.wait();
    // Reports only whether the user cancelled the dialog. The worker's own outcome is read by the
    // caller.
    return busy.Cancelled();
}

std::unique_ptr<TCertificate> PkiPage::CloneOwnCertificate()
{
    // A stored key is locked by its passphrase: asked at each use, on this thread.
    vmq::SetPrivateKeyPassphraseProvider([this](SecureString& passphrase) {
        vmq::TPasswordDlg dialog(window());
        dialog.SetPrompt(QString::fromUtf8(kPassphrasePrompt));
        dialog.SetKeyFileEnabled(false);
        // The passphrase as the new-password dialog took it, however long.
        dialog.SetWholePassword(true);
        vmq::execDialog(dialog);
        // A cancelled dialog leaves passphrase untouched and returns false to the key code.
        // WipeAll clears the dialog's fields in either case.
        const bool taken = !dialog.Cancelled();
        if (taken)
            passphrase = dialog.ReadPassword();
        dialog.WipeAll();
        return taken;
    });
    std::unique_ptr<TCertificate> clone = vmq::CloneCertificateWithKey(OwnCertificateObject());
    // The provider is removed right after the clone, so the lambda holding this stays installed
    // only for that one call.
    vmq::SetPrivateKeyPassphraseProvider(nullptr);
    return clone;
}

void PkiPage::ShowCertificateInformation(const TCertificate* cert)
{
    QStringList lines;
    vmq::GetCertificateInfo(cert, lines);
    // The lines are joined and HTML-escaped because messages here are rendered as markup. A
    // subject such as "<Firma>" would otherwise be swallowed.
    m_messages.ShowMessageDialog("Zertifikatinformation", lines.join("\n").toHtmlEscaped(), vmq::mbOK, 2);
}

void PkiPage::OfferCertificateCreation()
{
    m_messages.ShowInfoMessage(QString::fromUtf8(kNeedCertificate));
    // After the notice, the creation flow starts at once.
    btnSetTimeoutClick();
}

bool PkiPage::ChooseFileForPki(Panel panel, const QString& reason)
{
    // The result is passed through, but the four choose handlers ignore it.
    return m_chooser.ChooseDriveFileForPage(FileLabel(panel), ActionButton(panel), reason);
}

bool PkiPage::ExistingNewFormatDrive(Panel panel, std::string& file, int64_t& offset)
{
    file = Text(ChosenFile(panel));
    // Only a missing file gets a message here. A file that is not in the new format is left to
    // ProbeNewFormat.
    if (!QFileInfo(QString::fromStdString(file)).isFile()) {
        m_messages.ShowErrorMessage("Die Laufwerksdatei existiert nicht!");
        return false;
    }
    // offset is filled by the probe. The drive counts only if the engine is also loaded.
    return m_drives.ProbeNewFormat(file, offset) && m_engine.Loaded();
}

// ---- making the own certificate ----

void PkiPage::btnSetTimeoutClick()
{
    // A second click while the key is being made does not start another run. It sets the cancel
    // flag that the end of the first run checks.
    if (m_pki->keyThread.isRunning()) {
        m_pki->cancel = true;
        return;
    }
    m_pki->cancel = false;
    vmq::TfmCertInfo info(window());
    info.showError = [this](const QString& text) { m_messages.ShowErrorMessage(text); };
    vmq::execDialog(info);
    // A dismissed subject dialog ends the action before any thread starts.
    if (!info.Accepted())
        return;
    const vmq::TCertSubject subject { info.FirstName(), info.LastName(), info.Street(), info.Country(),
        info.PostalCode(), info.City(), info.Company(), info.Department(), info.Email() };
    PkiPage& page = *this;
    page.SetKeyStatus("Erstelle Zertifikat! Dies kann einige Minuten dauern!");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The short-key option chooses 1024 bits; otherwise 2048.
    const int bits = page.ShortKeyChosen() ? 1024 : 2048;
    // The lambda captures subject and bits by reference. That works because RunPkiWorker waits for
    // the thread before returning.
    const bool busyCancelled = RunPkiWorker(
        [&] { m_pki->keyThread.Start(FOwnCertificate, subject, bits); }, m_pki->keyThread, "Generiere Zertifikat");
    // A cancel from either source counts: a click on the button during the run, or the busy
    // dialog's own cancel.
    m_pki->cancel = m_pki->cancel || busyCancelled;
    page.SetKeyStatus(QString());
    QApplication::restoreOverrideCursor();
    page.ScrollPublicKeyToTop();
    // The made certificate is taken from the thread in every case, including cancel and error.
    std::unique_ptr<TCertificate> made = m_pki->keyThread.TakeCertificate();

    auto showNone = [&] {
        FOwnCertificate = false;
        FOwnFingerprint.clear();
        page.ShowNoCertificate();
    };
    // Cancel wins over any result: the made certificate is dropped and the page shows none.
    if (m_pki->cancel) {
        showNone();
        m_messages.ShowInfoMessage("Zertifikaterstellung wurde abgebrochen!");
    } else if (!m_pki->keyThread.Error().isEmpty()) {
        m_messages.ShowErrorMessage(m_pki->keyThread.Error());
    } else {
        page.ClearPublicKey();
        SecureString passphrase;
        const std::string store = Text(FOwnCertificateStore);
        // Checked left to right: a cancelled password dialog or an empty passphrase means the
        // store is never touched.
        if (m_keys.ShowNewPasswordDialog(QString::fromUtf8(kPassphrasePrompt), passphrase) && !passphrase.empty()
            && vmq::AddCertificateToWinStore(store, made.get(), passphrase)) {
            // From now on the key is the stored, locked one: its passphrase is asked at each use.
            auto stored = std::make_unique<TCertificate>();
            int index = -1;
            const std::string thumbprint = made->Thumbprint();
            // If reading back from the store fails, the freshly made certificate with its key in
            // memory is kept instead.
            if (!vmq::ReadCertificateFromWinStore(thumbprint, store, *stored, index))
                stored = std::move(made);
            m_pki->own = std::move(stored);
            FOwnFingerprint = QString::fromStdString(thumbprint);
            FOwnCertificate = true;
            m_messages.ShowInfoMessage("Das Zertifikat wurde erfolgreich erstellt!");
            page.ShowOwnCertificate(vmq::SubjectCommonName(m_pki->own.get()),
                QString::fromStdString(vmq::CertificateToPEMText(m_pki->own.get())));
            page.SetKeyStatus("Im Textfeld finden Sie Ihren Öffentlichen Schlüssel");
        } else {
            showNone();
            m_messages.ShowErrorMessage("Das Zertifikat wurde nicht gespeichert!");
        }
        // The passphrase is wiped in both branches.
        passphrase.wipe();
        // Written after both branches, so a failed store writes the cleared, empty fingerprint.
        if (m_settings && !m_settings->writeString("Certificate", "Fingerprint", FOwnFingerprint))
            m_messages.ShowErrorMessage(QString("Die Einstellungen konnten nicht in %1 gespeichert werden.").arg(m_settings->path().toHtmlEscaped()));
    }
    // Reset so the next action does not start already cancelled.
    m_pki->cancel = false;
}

// ---- saving and loading certificates ----

void PkiPage::SaveCertificateToFile(const TCertificate* cert, const QString& commonName)
{
    QFileDialog dialog(window(), "Speicherort Öffentlicher Schlüssel");
    vmq::StartInFolder(dialog);
    dialog.setObjectName("sdlgCertificate");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(CertificateFilters());
    dialog.setDefaultSuffix("pem");
    // An empty history keeps the dialog from offering earlier folders.
    dialog.setHistory({});
    dialog.selectFile(FileNameOf(commonName));
    // A cancelled dialog, or one accepted without a file, writes nothing.
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString file = dialog.selectedFiles().first();
    QByteArray bytes;
    if (DerFilterChosen(dialog)) {
        const QFileInfo info(file);
        // Only the suffix is forced: "a.b.pem" with the binary filter becomes "a.b.cer", and
        // "x.cer" stays as it is.
        if (info.suffix().toLower() != "cer")
            file = info.path() + "/" + info.completeBaseName() + ".cer";
        const std::string der = cert->Der();
        bytes = QByteArray(der.data(), static_cast<qsizetype>(der.size()));
    } else {
        bytes = QByteArray::fromStdString(vmq::CertificateToPEMText(cert));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // therefore leaves an existing file untouched.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        m_messages.ShowErrorMessage(QString("Die Datei %1 konnte nicht geschrieben werden.").arg(file.toHtmlEscaped()));
}

void PkiPage::btnSavePublicClick()
{
    // Saving is skipped while a key is being made, or when no own certificate is flagged.
    if (m_pki->keyThread.isRunning() || !OwnCertificateObject())
        return;
    SaveCertificateToFile(OwnCertificateObject(), OwnCommonNameShown());
}

void PkiPage::btnSaveForeignPublicKeyClick()
{
    if (m_pki->keyThread.isRunning() || !PartnerCertificateObject())
        return;
    SaveCertificateToFile(PartnerCertificateObject(), PartnerCommonNameShown());
}

void PkiPage::TakePartnerCertificate(std::unique_ptr<TCertificate> cert, const QString& file)
{
    // Ownership moves into the state; the flag makes it visible through PartnerCertificateObject.
    m_pki->partner = std::move(cert);
    FPartnerCertificate = true;
    ShowPartner(vmq::SubjectCommonName(m_pki->partner.get()), file);
    ShowCertificateInformation(m_pki->partner.get());
    QString status;
    (void)vmq::ValidateCertificate(m_pki->partner.get(), nullptr, status);
    m_messages.ShowWarningMessage(status);
}

void PkiPage::btnLoadPublicClick()
{
    if (m_pki->keyThread.isRunning())
        return;
    QFileDialog dialog(window(), "Öffentlichen Schlüssel laden");
    vmq::StartInFolder(dialog);
    dialog.setObjectName("odlgCertificate");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(CertificateFilters());
    dialog.setDefaultSuffix("pem");
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    // The old partner display is cleared before reading. On failure the flag is dropped too, so no
    // earlier partner stays usable.
    ShowNoPartner();
    std::unique_ptr<TCertificate> cert;
    QFile in(file);
    // A file that cannot be opened, or is over the size limit, leaves cert null and ends in the
    // format message.
    if (in.open(QIODevice::ReadOnly) && in.size() <= kMaxCertificateFile) {
        const std::string bytes = in.readAll().toStdString();
        // PEM text is trimmed first; DER bytes are parsed as read.
        cert = DerFilterChosen(dialog) ? TCertificate::FromDer(bytes) : TCertificate::FromPem(vmq::TrimCertText(bytes));
    }
    if (!cert) {
        FPartnerCertificate = false;
        m_messages.ShowInfoMessage("Kein Schlüssel mit gültigem Format!");
        ShowNoPartner();
        return;
    }
    TakePartnerCertificate(std::move(cert), file);
}

void PkiPage::FlatSpeedButton1Click()
{
    if (m_pki->keyThread.isRunning())
        return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        m_messages.ShowInfoMessage("Es befindet sich kein Schlüssel in der Zwischenablage!");
        return;
    }
    ShowNoPartner();
    // Only the span from the first BEGIN marker to the END marker after it is kept. Text copied
    // with words around the certificate still parses; without both markers the whole trimmed text
    // is tried.
    std::string pem(vmq::TrimCertText(text.toStdString()));
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    const size_t from = pem.find(begin);
    // The END marker is searched only after BEGIN, so an END before it is ignored.
    const size_t to = from == std::string::npos ? std::string::npos : pem.find(end, from);
    if (from != std::string::npos && to != std::string::npos)
        pem = pem.substr(from, to + end.size() - from);
    std::unique_ptr<TCertificate> cert = TCertificate::FromPem(pem);
    if (!cert) {
        FPartnerCertificate = false;
        m_messages.ShowInfoMessage("Es befindet sich kein Schlüssel mit gültigem Format in der Zwischenablage!");
        return;
    }
    // An empty file name tells ShowPartner the certificate came from the clipboard.
    TakePartnerCertificate(std::move(cert), QString());
}

void PkiPage::lblCertificateStatusClick()
{
    // Only a flagged own certificate is shown; otherwise the click does nothing.
    if (OwnCertificateObject())
        ShowCertificateInformation(OwnCertificateObject());
}

void PkiPage::lblPubKeyClick()
{
    if (PartnerCertificateObject())
        ShowCertificateInformation(PartnerCertificateObject());
}

// ---- choosing the drive files ----

void PkiPage::btnOpenVolumeToSignClick()
{
    ChooseFileForPki(Panel::Sign, " Um das Laufwerk zu signieren, muss es geschlossen werden.");
}

void PkiPage::btnOpenVolumeToVerifyClick()
{
    ChooseFileForPki(Panel::Verify, " Um die Signatur zu prüfen, muss das Laufwerk geschlossen sein!");
}

void PkiPage::btnOpenVolumeToSendClick()
{
    ChooseFileForPki(Panel::Send, " Um das Laufwerk für den Versand vorzubereiten, muss es geschlossen sein!");
}

void PkiPage::btnSelectVolumeReceivedClick()
{
    ChooseFileForPki(Panel::Receive, " Um das Passwort auszulesen, darf das Laufwerk nicht geladen sein!");
}

// ---- signing and checking ----

void PkiPage::btnSignClick()
{
    // Signing needs the own key, so without it the user is led into creating one.
    if (!FOwnCertificate) {
        OfferCertificateCreation();
        return;
    }
    std::string file;
    int64_t offset = 0;
    // A missing or old-format drive ends the action before any thread check.
    if (!ExistingNewFormatDrive(Panel::Sign, file, offset))
        return;
    // A click while signing runs cancels instead of starting again.
    if (m_pki->signThread.isRunning()) {
        m_pki->cancel = true;
        return;
    }
    // Cloning may ask the passphrase through the provider set in CloneOwnCertificate.
    std::unique_ptr<TCertificate> signer = CloneOwnCertificate();
    // The engine's properties are taken once and passed to the worker by reference in the lambda,
    // which RunPkiWorker outlives.
    const vmq::DriveProperties engine(m_engine);
    RunPkiWorker([&] { m_pki->signThread.Start(engine, file, FOwnCertificate, std::move(signer)); },
        m_pki->signThread, "Berechne Signatur");
    // Read only after RunPkiWorker has waited for the thread, so the result is complete.
    const vmq::TDriveSignatureResult& result = m_pki->signThread.Result();
    if (!result.error.isEmpty())
        m_messages.ShowErrorMessage(result.error);
    else
        m_messages.ShowInfoMessage("Das Laufwerk wurde erfolgreich signiert!");
    m_pki->cancel = false;
}

void PkiPage::btncheckSigClick() { VerifyDriveSignature(); }

void PkiPage::VerifyDriveSignature()
{
    // Checking needs the sender's certificate, so it is required before the drive is probed.
    if (!PartnerCertificateObject()) {
        m_messages.ShowErrorMessage("Sie müssen das <b>Zertifikat (den Öffentlichen Schlüssel)</b> des Senders laden!");
        return;
    }
    const std::string file = Text(ChosenFile(Panel::Verify));
    int64_t offset = 0;
    // No message here when the probe fails or the engine is not loaded.
    if (!m_drives.ProbeNewFormat(file, offset) || !m_engine.Loaded())
        return;
    // As with signing, a click during the check only raises the cancel flag.
    if (m_pki->testSignThread.isRunning()) {
        m_pki->cancel = true;
        return;
    }
    // A plain copy: checking needs the partner's public key only.
    std::unique_ptr<TCertificate> sender = PartnerCertificateObject()->CopyWithoutKey();
    const vmq::DriveProperties engine(m_engine);
    RunPkiWorker([&] { m_pki->testSignThread.Start(engine, file, std::move(sender)); }, m_pki->testSignThread,
        "Prüfe Signatur");
    // Copied, so the result stays valid after later runs of the thread.
    const vmq::TDriveSignatureResult result = m_pki->testSignThread.Result();
    if (!result.error.isEmpty())
        m_messages.ShowErrorMessage(result.error);
    else
        m_messages.ShowInfoMessage("Authentizität und Integrität bestätigt!\r\n\r\nDas Laufwerk wurde vom angegebenen Absender "
                        "signiert und wurde seit der Signierung nicht geändert.");
    // Deletion is offered after any check except one that found no signature, including a failed
    // check. A non-zero return from Delete is reported as failure.
    if (result.status != vmq::DriveSignature::stNotSigned && m_messages.AskQuestion("Möchten Sie die Signatur löschen?") == vmq::mrYes
        && engine.Delete(file, "sig", offset) != 0)
        m_messages.ShowErrorMessage("Die Signatur konnte nicht gelöscht werden!");
    m_pki->cancel = false;
}

// ---- the key exchange ----

void PkiPage::btnPrepareSendClick() { PrepareKeyExchange(); }

void PkiPage::PrepareKeyExchange()
{
    std::string file;
    int64_t offset = 0;
    // The drive is checked before the partner certificate, so a bad drive is reported first.
    if (!ExistingNewFormatDrive(Panel::Send, file, offset))
        return;
    if (!PartnerCertificateObject()) {
        m_messages.ShowErrorMessage("Sie müssen den Öffentlichen Schlüssel des Empfängers einlesen!");
        return;
    }
    // The current key is saved scrambled before it is cleared, so the password prompt below asks
    // afresh.
    const SecureString saved = m_keys.Material().scrambledCurrentKey();
    // Whatever happens below, the key held before comes back.
    struct Restore {
        vmq::KeyMaterial& keys;
        const SecureString& saved;
        // The destructor restores the saved key on every return. saved is declared before restore,
        // so it is destroyed after it and the reference stays valid.
        ~Restore() { keys.restoreScrambledCurrentKey(saved); }
    } restore { m_keys.Material(), saved };
    m_keys.Material().ClearCurrentKey();
    if (!m_keys.GetPassword(1, false, "Gültiges Passwort für das Laufwerk"))
        return;
    // GetPassword can succeed yet leave no key, for instance with an empty entry; that is refused
    // here.
    if (!m_keys.Material().hasKey()) {
        m_messages.ShowErrorMessage("Sie müssen ein Passwort für den Zugriff auf das Laufwerk festlegen");
        return;
    }
    const vmq::DriveProperties engine(m_engine);
    const vmq::KeyExchange exchange(engine);
    // The key is exposed unscrambled only inside the callback.
    const int32_t kind = m_keys.Material().withUnscrambledKey(
        [&](const SecureString& key) { return exchange.PasswordKind(file, offset, key); });
    const QString access = vmq::KeyExchange::AccessKindText(kind);
    // An empty text means the key is not valid for this drive, so nothing is sent.
    if (access.isEmpty()) {
        m_messages.ShowErrorMessage("Sie haben kein gültiges Passwort für das ausgewählte Quor Laufwerk angegeben!");
        return;
    }
    m_messages.ShowInfoMessage(access);
    const int32_t stored = m_keys.Material().withUnscrambledKey(
        [&](const SecureString& key) { return exchange.Send(file, offset, *PartnerCertificateObject(), key); });
    bool ok = false;
    const QString text = vmq::KeyExchange::StoreResultText(stored, ok);
    if (ok)
        m_messages.ShowInfoMessage(text);
    else
        m_messages.ShowErrorMessage(text);
}

void PkiPage::btnDecryptReceivedClick() { ReceiveExchangedKey(); }

void PkiPage::ReceiveExchangedKey()
{
    // Reading an envelope needs the own private key, so without it the creation flow is offered.
    if (!FOwnCertificate) {
        OfferCertificateCreation();
        return;
    }
    const std::string file = Text(ChosenFile(Panel::Receive));
    int64_t offset = 0;
    if (!m_drives.ProbeNewFormat(file, offset) || !m_engine.Loaded())
        return;
    std::string envelope;
    // The envelope is the drive's "pki" property; a drive without one ends here.
    if (!ReadKeyExchangeProperty(file, offset, envelope)) {
        m_messages.ShowErrorMessage("Das Laufwerk enthält keine Zugangsinformationen!");
        return;
    }
    std::unique_ptr<TCertificate> own = CloneOwnCertificate();
    // A null clone, for example after a refused passphrase, cannot open the envelope.
    if (!own) {
        m_messages.ShowErrorMessage("Zugangsinformationen konnten mit dem Privaten Schlüssel nicht extrahiert werden!");
        return;
    }
    SecureString password;
    const bool opened = vmq::KeyExchange::OpenEnvelope(*own, envelope, password);
    // The envelope bytes are cleansed and the key copy dropped right after opening, before any
    // further dialog.
    OPENSSL_cleanse(envelope.data(), envelope.size());
    own.reset();
    if (!opened) {
        m_messages.ShowErrorMessage("Zugangsinformationen konnten mit dem Zertifikat nicht ausgelesen werden!");
        return;
    }
    // Held scrambled with the session pad until it is used.
    m_keys.Session().Scramble(password);
    const vmq::DriveProperties engine(m_engine);
    if (m_messages.AskQuestion("Soll der Schlüssel als Schlüsseldatei abgelegt werden?") == vmq::mrYes) {
        // The two Scramble calls bracket the save, so SavePasswordAsKeyFile gets the password in a
        // different state from the one it is held in.
        m_keys.Session().Scramble(password);
        const bool saved = SavePasswordAsKeyFile(password, file, offset);
        m_keys.Session().Scramble(password);
        if (saved) {
            m_messages.ShowWarningMessage("Achtung!\r\nBewahren Sie die Schlüsseldatei an einem sicheren Ort auf. Mit Hilfe der "
                               "Datei erhält man Zugang zum Laufwerk!");
            if (m_messages.AskQuestion("Soll die Zugangsinformation gelöscht werden?\r\nDie Zugangsinformation mit Privatem "
                            "Schlüssel verliert Ihre Gültigkeit, sobald das Laufwerkspasswort geändert wird")
                    == vmq::mrYes
                && engine.Delete(file, "pki", offset) != 0) {
                m_messages.ShowErrorMessage("Die Zugangsinformationen konnten nicht gelöscht werden!");
                password.wipe();
                return;
            }
        } else {
            m_messages.ShowErrorMessage("Kann Schlüsseldatei nicht speichern");
        }
    }
    if (m_messages.AskQuestion("Möchten Sie das Laufwerk laden?") == vmq::mrYes) {
        // The received password is set as the current key only for the open, then cleared again.
        m_keys.Material().restoreScrambledCurrentKey(password);
        OpenDriveWithCurrentKey(file);
        m_keys.Material().ClearCurrentKey();
    }
    password.wipe();
}

bool PkiPage::SavePasswordAsKeyFile(const SecureString& password, const std::string& drive, int64_t offset)
{
    QFileDialog sdlg(window(), "Schlüsseldatei speichern");
    vmq::StartInFolder(sdlg);
    sdlg.setObjectName("sdlg");
    sdlg.setAcceptMode(QFileDialog::AcceptSave);
    sdlg.setNameFilters({ "Schlüsseldatei (*.vmk)", "Alle Dateien (*.*)" });
    sdlg.setDefaultSuffix("vmk");
    sdlg.selectFile("Schlüsseldatei");
    // The overwrite question is asked by the code below, so the dialog's own question is turned
    // off.
    sdlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (vmq::execDialog(sdlg) != QDialog::Accepted || sdlg.selectedFiles().isEmpty())
        return false;
    const QString target = sdlg.selectedFiles().first();
    // An existing key file is replaced only when the user says so, and then only once the new one is whole.
    if (QFileInfo::exists(target)
        && m_messages.AskQuestion(QString("Die Datei %1 existiert bereits. Soll sie ersetzt werden?").arg(target.toHtmlEscaped()))
            != vmq::mrYes)
        return false;
    // The new file waits beside the chosen name until it has opened the drive.
    vmq::KeyFileReplacement saved;
    // Write leaves the new content waiting beside the target and fills saved. Failure returns
    // before anything is replaced.
    if (!vmq::KeyFileReplacement::Write(Text(target), vmq::KeyFile::EncodePassword(password), saved, nullptr))
        return false;
    vmq::KeyFile::Content content;
    // The waiting file is read back, so what was written is checked, not what was meant to be
    // written.
    if (vmq::KeyFile::Load(saved.Waiting(), {}, 0, content) != vmq::KeyFile::Status::Ok)
        return false;
    const vmq::DriveProperties engine(m_engine);
    // The key from the file must open the drive as well; otherwise the waiting file is never
    // committed.
    if (vmq::KeyExchange::AccessKindText(vmq::KeyExchange(engine).PasswordKind(drive, offset, content.key)).isEmpty())
        return false;
    return saved.Commit(nullptr);
}

// ---- the properties and the offer on opening ----

bool PkiPage::HasNamedProperty(const std::string& file, const char* name)
{
    // A missing engine or file means there is no property to find, without a message.
    if (!m_engine.Loaded() || !QFileInfo(QString::fromStdString(file)).isFile())
        return false;
    if (vmq::IsNtfsCompressed(file)) {
        // A compressed file is refused with the engine's own error text.
        m_messages.ShowErrorMessage(QString::fromStdString(vmq::TVMQEngine::EngineErrorText(9)));
        return false;
    }
    int64_t offset = 0;
    if (m_drives.ProbeVolume(file, offset) <= 3)
        return false;
    std::string bytes;
    const bool present = vmq::DriveProperties(m_engine).Read(file, name, offset, bytes);
    // Only presence is asked, so the read bytes are cleansed before returning.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return present;
}

bool PkiPage::ReadKeyExchangeProperty(const std::string& file, int64_t offset, std::string& bytes)
{
    // Returns false when the engine is not loaded, without reading.
    return m_engine.Loaded() && vmq::DriveProperties(m_engine).Read(file, "pki", offset, bytes);
}

bool PkiPage::ReadSignatureProperty(const std::string& file, int64_t offset, std::string& bytes)
{
    return m_engine.Loaded() && vmq::DriveProperties(m_engine).Read(file, "sig", offset, bytes);
}

bool PkiPage::OfferSignatureOrKeyExchange(const std::string& file, bool skipSignature)
{
    const QString path = QString::fromStdString(file);
    // The signature is offered first. When it is taken the exchange key is not offered, and true
    // tells the caller a PKI action ran.
    if (!skipSignature && m_options.CheckSigned && HasNamedProperty(file, "sig")
        && m_messages.AskQuestion("Das Laufwerk wurde signiert.\r\nMöchten Sie die Signatur prüfen?") == vmq::mrYes) {
        SetChosenFile(Panel::Verify, path);
        VerifyDriveSignature();
        return true;
    }
    // Reached when the signature was skipped, not present, disabled or declined.
    if (m_options.CheckKeyTransmission && HasNamedProperty(file, "pki")
        && m_messages.AskQuestion("Das Laufwerk enthält einen Austauschschlüssel.\r\nMöchten Sie den Schlüssel auslesen?")
            == vmq::mrYes) {
        SetChosenFile(Panel::Receive, path);
        ReceiveExchangedKey();
        return true;
    }
    return false;
}

void PkiPage::OpenDriveWithCurrentKey(const std::string& file)
{
    vmq::MountRequest request;
    request.kind = vmq::MountKind::GivenFile;
    request.useArguments = true;
    request.file = file;
    // The drive letter comes from the slot choice at the moment of opening.
    request.letter = m_slotChoice.ChosenLetter().toStdString();
    (void)m_drives.OpenDrive(request, vmq::PreOpen::Conflict); // the road tells its failures
}
