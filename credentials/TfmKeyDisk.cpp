/*
 * Creates and reads key files in one dialog with two stacked pages. In create mode, a six-page
 * wizard asks for a plain or protected file, fills m_pool from mouse moves, and for a protected
 * file asks for a password and validity. It then writes the file and can hand the key on at once.
 * In read mode, a chosen file is detected, a protected file's password asked for, and the key's
 * validity and hash checksum shown. Übernehmen passes the key to m_receiver. WipeKeyDisk clears
 * the pool, password and key; ReadKeyFileKey runs the reading path without showing the dialog.
 */
#include "credentials/TfmKeyDisk.h"

#include "credentials/DosDateTime.h"
#include "credentials/KeyDiskMedium.h"
#include "credentials/KeyDiskWizard.h"
#include "credentials/KeyFilePasswordPrompt.h"
#include "credentials/PasswordDlg.h"
#include "core/HelpFile.h"
#include "core/MessageBoxes.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "core/TextHelpers.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vmq {

namespace {

// Qt filter string: the first entry lists *.vmk files, the second any file.
const QString KeyFileFilter = QStringLiteral("Schlüsseldatei (*.vmk);;Alle Dateien (*)");

// The boxes the dialog shows under a title of its own ("WICHTIG", "Hinweis"); the others are
// the core's message boxes.
void captionedMessage(MessageKind kind, const QString& caption, const QString& text)
{
    MessageRequest r;
    r.source = QStringLiteral("TfmKeyDisk");
    r.kind = kind;
    r.caption = caption;
    r.text = text;
    r.buttons = mbOK;
    // The lambda, handed to runMessage with the request, shows a modal QMessageBox whose icon
    // follows the kind and reports OK.
    runMessage(r, [&] {
        QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical
                            : kind == MessageKind::Warning ? QMessageBox::Warning
                                                           : QMessageBox::Information,
                        caption, text, QMessageBox::Ok);
        box.exec();
        return MessageAnswer{mrOk, false};
    });
}

void errorBox(const QString& text) { MessageBoxOk(text, mtError); }

// QFile::encodeName converts to the file system's local 8-bit encoding, the form the KeyFile and
// platform functions receive.
std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Runs Qt's own file dialog through execDialog and returns the first selected path, or an empty
// string on cancel. The start folder is used only if it exists. A save proposes the name
// "Schlüsseldatei" with the vmk suffix.
QString chooseFile(QWidget* parent, const QString& title, const QString& folder, bool save)
{
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(KeyFileFilter);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Overwriting is asked for by the form itself, through the dialog seam.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(QStringLiteral("vmk"));
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!folder.isEmpty() && QDir(folder).exists())
        dialog.setDirectory(folder);
    if (save)
        dialog.selectFile(QStringLiteral("Schlüsseldatei"));
    if (execDialog(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

TfmKeyDisk::TfmKeyDisk(QWidget* parent)
    : QDialog(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    // takeKey later uses this hash object to show the checksum of a loaded key.
    keyHash.ReadStoredHash("THash_SHA1");
    // The password of a protected file comes from the password dialog, without the smart-card
    // button and with the key-file button disabled.
    m_askPassword = [this](const QString& caption, SecureString& password) {
        TPasswordDlg dialog(this);
        dialog.SetPrompt(caption);
        dialog.SetSmartCardVisible(false);
        dialog.SetKeyFileEnabled(false);
        // The key is SHA-1 of the whole password the file was made with, however long.
        dialog.SetWholePassword(true);
        // The result code is ignored; Cancelled() decides, and WipeAll runs on both outcomes after
        // the password was read.
        execDialog(dialog);
        const bool cancelled = dialog.Cancelled();
        if (!cancelled)
            password = dialog.ReadPassword();
        dialog.WipeAll();
        return !cancelled;
    };
    m_askNewPassword = [this](const QString& caption, SecureString& password) {
        return KeyFilePasswordPrompt::Ask(caption, password, this);
    };
    OnHelp = [](int context) { (void)HelpFile::ShowContext(context); };
    // Passes the native path to the platform helper, which says whether the file lies on a
    // removable medium.
    m_onRemovableMedium = [](const QString& file) { return IsOnRemovableMedium(native(file)); };
    setWindowTitle(QStringLiteral("Schlüsseldatei"));
    buildWidgets();
    // The dialog opens on the read page with the wizard already at its first page.
    SetKeyDiskMode(1);
    showPage(1);
}

TfmKeyDisk::~TfmKeyDisk()
{
    WipeKeyDisk();
}

void TfmKeyDisk::SetRandomSource(EntropyPool::RandomSource random)
{
    // Replaces the whole pool, so bytes gathered in the old one are gone.
    m_pool = EntropyPool(std::move(random));
}

void TfmKeyDisk::buildWidgets()
{
    auto* top = new QVBoxLayout(this);
    top->addLayout(buildModeToggles());
    pcMain = new QStackedWidget(this);
    top->addWidget(pcMain);
    // The order matters: SetKeyDiskMode shows index 0 for creating and index 1 for reading.
    pcMain->addWidget(buildCreateWizard());
    pcMain->addWidget(buildReadPage());
}

QHBoxLayout* TfmKeyDisk::buildModeToggles()
{
    auto* toggles = new QHBoxLayout;
    btnErzeugen = new QPushButton(QStringLiteral("ERZEUGEN"), this);
    btnEinlesen = new QPushButton(QStringLiteral("EINLESEN"), this);
    for (QPushButton* b : {btnErzeugen, btnEinlesen}) {
        // Being checkable and auto-exclusive, the two buttons act as a pair of which only one
        // stays checked.
        b->setCheckable(true);
        b->setAutoExclusive(true);
        toggles->addWidget(b);
    }
    btnErzeugen->setObjectName("btnErzeugen");
    btnEinlesen->setObjectName("btnEinlesen");
    connect(btnErzeugen, &QPushButton::clicked, this, &TfmKeyDisk::btnErzeugenClick);
    connect(btnEinlesen, &QPushButton::clicked, this, &TfmKeyDisk::btnEinlesenClick);
    return toggles;
}

QWidget* TfmKeyDisk::buildCreateWizard()
{
    auto* create = new QWidget(pcMain);
    auto* cl = new QVBoxLayout(create);
    lblWizardHeader = new QLabel(QStringLiteral("Der Wizard führt Sie jetzt durch den Erstellvorgang"), create);
    cl->addWidget(lblWizardHeader);
    pcWizard = new QStackedWidget(create);
    cl->addWidget(pcWizard);
    // Wizard page k sits at index k - 1, as showPage expects. Inserting a page shifts every page
    // number that showPage and KeyDiskWizard use.
    pcWizard->addWidget(buildKindPage());
    pcWizard->addWidget(buildEntropyPage());
    pcWizard->addWidget(buildCaptionPage(QStringLiteral("Passwort für Schlüsseldatei")));
    pcWizard->addWidget(buildValidityPage());
    pcWizard->addWidget(buildCaptionPage(QStringLiteral("Schlüsseldatei speichern")));
    pcWizard->addWidget(buildFinishedPage());
    cl->addLayout(buildWizardNavigation(create));
    return create;
}

QWidget* TfmKeyDisk::buildKindPage()
{
    auto* p1 = new QWidget(pcWizard);
    auto* l1 = new QVBoxLayout(p1);
    auto* explain = new QLabel(
        QStringLiteral("Geben Sie im ersten Schritt an, ob Sie eine verschlüsselte, oder eine unverschlüsselte "
                       "Schlüsseldatei erstellen möchten.Falls Sie eine unverschlüsselte Schlüsseldatei nutzen, "
                       "genügt zukünftig die zugehörige Schlüsseldatei, um das Velmorande Quor laufwerk zu "
                       "öffnen.Bei einer verschlüsselten Schlüsseldatei müssen Sie vor deren Benutzung das "
                       "Schlüsseldatei-Passwort eingeben."),
        p1);
    explain->setWordWrap(true);
    rbUnverschluesselt = new QRadioButton(QStringLiteral("unverschlüsselt"), p1);
    rbVerschluesselt = new QRadioButton(QStringLiteral("verschlüsselt"), p1);
    rbUnverschluesselt->setObjectName("rbUnverschluesselt");
    rbVerschluesselt->setObjectName("rbVerschluesselt");
    rbUnverschluesselt->setChecked(true);
    l1->addWidget(explain);
    l1->addWidget(rbUnverschluesselt);
    l1->addWidget(rbVerschluesselt);
    return p1;
}

QWidget* TfmKeyDisk::buildEntropyPage()
{
    auto* p2 = new QWidget(pcWizard);
    auto* l2 = new QVBoxLayout(p2);
    lblEntropyHint = new QLabel(QStringLiteral("Zur Erzeugung des Schlüssels werden zufällige Daten benötigt. "
                                               "Bewegen Sie dazu die Maus bitte über diesem Fenster."),
                                p2);
    lblEntropyHint->setWordWrap(true);
    imgEntropy = new QLabel(p2);
    imgEntropy->setObjectName("imgEntropy");
    imgEntropy->setMinimumSize(320, 160);
    imgEntropy->setFrameShape(QFrame::Box);
    pbEntropy = new QProgressBar(p2);
    // The bar's range matches the pool size, so m_pool.Count() can be shown directly.
    pbEntropy->setRange(0, int(EntropyPool::Size));
    for (QWidget* w : {static_cast<QWidget*>(lblEntropyHint), static_cast<QWidget*>(imgEntropy)}) {
        // Mouse tracking delivers moves without a pressed button; the filter on this dialog turns
        // them into entropy.
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    l2->addWidget(lblEntropyHint);
    l2->addWidget(imgEntropy);
    l2->addWidget(pbEntropy);
    return p2;
}

// The password and save steps ask through dialogs; their pages hold only a caption.
QWidget* TfmKeyDisk::buildCaptionPage(const QString& caption)
{
    auto* page = new QWidget(pcWizard);
    new QLabel(caption, page);
    return page;
}

QWidget* TfmKeyDisk::buildValidityPage()
{
    auto* p4 = new QWidget(pcWizard);
    auto* l4 = new QGridLayout(p4);
    cbUnbegrenzt = new QCheckBox(QStringLiteral("unbegrenzt gültig"), p4);
    cbUnbegrenzt->setObjectName("cbUnbegrenzt");
    dtpValidFrom = new QDateTimeEdit(p4);
    dtpValidTo = new QDateTimeEdit(p4);
    dtpValidFrom->setObjectName("dtpValidFrom");
    dtpValidTo->setObjectName("dtpValidTo");
    // What a DOS date-time can hold.
    for (QDateTimeEdit* e : {dtpValidFrom, dtpValidTo}) {
        e->setMinimumDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
        e->setMaximumDateTime(QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)));
        e->setCalendarPopup(true);
    }
    l4->addWidget(cbUnbegrenzt, 0, 0, 1, 2);
    l4->addWidget(new QLabel(QStringLiteral("gültig ab"), p4), 1, 0);
    l4->addWidget(dtpValidFrom, 1, 1);
    l4->addWidget(new QLabel(QStringLiteral("gültig bis"), p4), 2, 0);
    l4->addWidget(dtpValidTo, 2, 1);
    connect(cbUnbegrenzt, &QCheckBox::toggled, this, [this](bool unlimited) {
        dtpValidFrom->setEnabled(!unlimited);
        dtpValidTo->setEnabled(!unlimited);
    });
    // Each change of the start moves the end to one day later.
    connect(dtpValidFrom, &QDateTimeEdit::dateTimeChanged, this, &TfmKeyDisk::validFromChanged);
    return p4;
}

QWidget* TfmKeyDisk::buildFinishedPage()
{
    auto* p6 = new QWidget(pcWizard);
    auto* l6 = new QVBoxLayout(p6);
    lblFinished = new QLabel(p6);
    lblFinished->setObjectName("lblFinished");
    lblFinished->setTextFormat(Qt::RichText);
    lblFinished->setWordWrap(true);
    l6->addWidget(lblFinished);
    return p6;
}

QHBoxLayout* TfmKeyDisk::buildWizardNavigation(QWidget* create)
{
    auto* nav = new QHBoxLayout;
    btnZurueck = new QPushButton(QStringLiteral("< &Zurück"), create);
    btnWeiter = new QPushButton(QStringLiteral("&Weiter >"), create);
    btnAbbruch = new QPushButton(QStringLiteral("&Abbruch"), create);
    auto* helpCreate = new QPushButton(QStringLiteral("&Hilfe"), create);
    btnZurueck->setObjectName("btnZurueck");
    btnWeiter->setObjectName("btnWeiter");
    btnAbbruch->setObjectName("btnAbbruch");
    for (QPushButton* b : {helpCreate, btnZurueck, btnWeiter, btnAbbruch})
        nav->addWidget(b);
    connect(btnZurueck, &QPushButton::clicked, this, &TfmKeyDisk::btnZurueckClick);
    connect(btnWeiter, &QPushButton::clicked, this, &TfmKeyDisk::btnWeiterClick);
    connect(btnAbbruch, &QPushButton::clicked, this, &QDialog::reject);
    // OnHelp may be empty; the help button then does nothing.
    connect(helpCreate, &QPushButton::clicked, this, [this] {
        if (OnHelp)
            OnHelp(51111);
    });
    return nav;
}

QWidget* TfmKeyDisk::buildReadPage()
{
    auto* read = new QWidget(pcMain);
    auto* rl = new QGridLayout(read);
    btnOeffnen = new QPushButton(QStringLiteral("Schlüsseldatei Öffnen"), read);
    btnOeffnen->setObjectName("btnOeffnen");
    lblKeyFileName = new QLabel(QStringLiteral("keine Schlüsseldatei"), read);
    lblKeyFileName->setObjectName("lblKeyFileName");
    lblKeyFileName->setTextFormat(Qt::PlainText); // a file name is text, whatever it holds
    edtValidFrom = new QLineEdit(read);
    edtValidTo = new QLineEdit(read);
    edtCheckSum = new QLineEdit(read);
    edtValidFrom->setObjectName("edtValidFrom");
    edtValidTo->setObjectName("edtValidTo");
    edtCheckSum->setObjectName("edtCheckSum");
    for (QLineEdit* e : {edtValidFrom, edtValidTo, edtCheckSum})
        e->setReadOnly(true);
    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"), read);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), read);
    auto* helpRead = new QPushButton(QStringLiteral("&Hilfe"), read);
    btnUebernehmen->setObjectName("btnUebernehmen");
    btnAbbrechen->setObjectName("btnAbbrechen");
    // Stays disabled until showReadResult finds a loaded file.
    btnUebernehmen->setEnabled(false);
    rl->addWidget(btnOeffnen, 0, 0);
    rl->addWidget(lblKeyFileName, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("gültig ab"), read), 1, 0);
    rl->addWidget(edtValidFrom, 1, 1);
    rl->addWidget(new QLabel(QStringLiteral("gültig bis"), read), 2, 0);
    rl->addWidget(edtValidTo, 2, 1);
    rl->addWidget(new QLabel(QStringLiteral("Prüfsumme"), read), 3, 0);
    rl->addWidget(edtCheckSum, 3, 1);
    auto* rb = new QHBoxLayout;
    rb->addWidget(helpRead);
    rb->addWidget(btnUebernehmen);
    rb->addWidget(btnAbbrechen);
    rl->addLayout(rb, 4, 0, 1, 2);
    connect(btnOeffnen, &QPushButton::clicked, this, &TfmKeyDisk::btnOeffnenClick);
    connect(btnUebernehmen, &QPushButton::clicked, this, &TfmKeyDisk::btnUebernehmenClick);
    connect(btnAbbrechen, &QPushButton::clicked, this, &TfmKeyDisk::btnAbbrechenClick);
    connect(helpRead, &QPushButton::clicked, this, [this] {
        if (OnHelp)
            OnHelp(51222);
    });
    return read;
}

void TfmKeyDisk::SetKeyDiskMode(int mode)
{
    // Mode 0 shows the wizard; modes 1 and 2 show the read page. Mode 2 also hides ERZEUGEN, so
    // only reading is offered, as in ReadKeyFileKey. enterSavePage writes only in mode 0.
    m_mode = mode;
    const bool createPage = mode == 0;
    pcMain->setCurrentIndex(createPage ? 0 : 1);
    (createPage ? btnErzeugen : btnEinlesen)->setChecked(true);
    btnErzeugen->setVisible(mode != 2);
}

void TfmKeyDisk::SetKeyFileFolder(const QString& folder)
{
    m_keyFileFolder = folder;
}

void TfmKeyDisk::btnErzeugenClick()
{
    SetKeyDiskMode(0);
}

void TfmKeyDisk::btnEinlesenClick()
{
    SetKeyDiskMode(1);
}

SecureString TfmKeyDisk::GetKeyString() const
{
    // A key is handed out only when a file was loaded and not marked invalid, and the key is
    // non-empty and at most KeyFile::KeySize bytes; otherwise the result is empty.
    if (!m_loaded || m_invalid || m_key.empty() || m_key.size() > KeyFile::KeySize)
        return {};
    return m_key.clone();
}

void TfmKeyDisk::WipeKeyDisk()
{
    // The flags stay as they are, but GetKeyString returns empty afterwards because the key is
    // empty.
    m_pool.Clear();
    m_password.wipe();
    m_key.wipe();
}

// --- wizard ---

void TfmKeyDisk::showPage(int page)
{
    // Page numbers run from 1 to 6. Entering pages 3 to 5 runs their actions, which may call
    // showPage again and move on. Page 2 starts a new pool, records whether the plain kind was
    // chosen, and keeps Weiter disabled until EntropyMouseMove fills the pool.
    m_page = page;
    pcWizard->setCurrentIndex(page - 1);
    btnZurueck->setEnabled(page > 1);
    btnWeiter->setEnabled(true);
    btnWeiter->setText(page == 6 ? QStringLiteral("&Fertigstellen") : QStringLiteral("&Weiter >"));
    switch (page) {
    case 2:
        m_pool.Clear();
        pbEntropy->setValue(0);
        m_plain = rbUnverschluesselt->isChecked();
        btnWeiter->setEnabled(false);
        break;
    case 3:
        enterPasswordPage();
        break;
    case 4:
        enterValidityPage();
        break;
    case 5:
        enterSavePage();
        break;
    default:
        break;
    }
}

void TfmKeyDisk::btnWeiterClick()
{
    // KeyDiskWizard::Next gives the following page number or Close, and Close accepts the dialog.
    const int next = KeyDiskWizard::Next(m_page);
    if (next == KeyDiskWizard::Close) {
        accept();
        return;
    }
    showPage(next);
}

void TfmKeyDisk::btnZurueckClick()
{
    // m_plain tells KeyDiskWizard::Back which kind of file the wizard is making.
    showPage(KeyDiskWizard::Back(m_page, m_plain));
}

bool TfmKeyDisk::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && (watched == imgEntropy || watched == lblEntropyHint)) {
        auto* control = static_cast<QWidget*>(watched);
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        EntropyMouseMove(control, p.x(), p.y());
    }
    // The event is passed on, not consumed, so the watched widgets still get the move.
    return QDialog::eventFilter(watched, event);
}

void TfmKeyDisk::EntropyMouseMove(QWidget* control, int x, int y)
{
    if (m_page != 2 || m_pool.Complete())
        return;
    // The control's offset moves positions into the page's coordinates: a move at (10, 5) on
    // imgEntropy placed at (12, 40) is added as (22, 45). A full pool jumps to the save page for a
    // plain file, else to the password page.
    const bool full = m_pool.AddMousePosition(x + control->x(), y + control->y());
    pbEntropy->setValue(m_pool.Count());
    if (full)
        showPage(m_plain ? 5 : 3);
}

void TfmKeyDisk::enterPasswordPage()
{
    // The earlier password is wiped first, so cancelling the prompt leaves none behind.
    m_password.wipe();
    SecureString entered;
    const bool ok = m_askNewPassword(QStringLiteral("Passwort für Schlüsseldatei"), entered);
    if (!ok) {
        // Back to the first page, where the user may choose a plain file instead.
        entered.wipe();
        showPage(1);
        return;
    }
    if (entered.empty()) {
        captionedMessage(MessageKind::Error, QStringLiteral("Velmorande Quor"), QStringLiteral("Kein gültiges Passwort!!!"));
        // With an empty password, Weiter stays disabled and the user has to go back.
        btnWeiter->setEnabled(false);
        return;
    }
    m_password = std::move(entered);
    btnWeiter->setEnabled(true);
    btnWeiter->setFocus();
}

void TfmKeyDisk::enterValidityPage()
{
    const QDateTime now = m_now();
    // Each entry to the page resets it to unlimited validity starting now.
    cbUnbegrenzt->setChecked(true);
    dtpValidFrom->setEnabled(false);
    dtpValidTo->setEnabled(false);
    dtpValidFrom->setDateTime(now);
    // Called directly because setDateTime emits dateTimeChanged only when the value changes.
    // Re-entering with the same start would otherwise leave the end as it was.
    validFromChanged(dtpValidFrom->dateTime());
}

void TfmKeyDisk::validFromChanged(const QDateTime& from)
{
    // The end must fall on a later day than the start, and it is set to exactly one day after the
    // start.
    dtpValidTo->setMinimumDate(from.date().addDays(1));
    dtpValidTo->setDateTime(from.addDays(1));
}

void TfmKeyDisk::setFinishedText(const QString& html)
{
    lblFinished->setText(vmq::WithQtColours(html));
}

void TfmKeyDisk::enterSavePage()
{
    // In read mode nothing is written and the page stays as it is.
    if (m_mode != 0)
        return;
    const QString name = chooseFile(this, QStringLiteral("Schlüsseldatei speichern"), m_keyFileFolder, true);
    const bool existing = !name.isEmpty() && QFileInfo::exists(name);
    // The answer that keeps the old file is the default.
    if (name.isEmpty()
        || (existing
            && !AskYesNo(QStringLiteral("Die Datei \"%1\" gibt es bereits.\r\nSoll sie durch die neue "
                                        "Schlüsseldatei ersetzt werden?")
                             .arg(name),
                mrNo))) {
        // A cancelled choice or a declined overwrite goes back to the page before saving.
        showPage(KeyDiskWizard::Back(5, m_plain));
        return;
    }
    // An existing file may be the only key of a drive: the new one waits beside it until the
    // caller has the new key in use.
    if (!writeKeyFile(name, existing)) {
        setFinishedText(QStringLiteral("<b>Der Erstellvorgang wurde nicht abgeschlossen</b>"));
        return;
    }
    captionedMessage(MessageKind::Warning, QStringLiteral("WICHTIG"),
            QStringLiteral("Legen Sie unbedingt eine Sicherungskopie der Schlüsseldatei an! \r\nOhne die "
                           "Schlüsseldatei haben Sie keinen Zugriff mehr auf die geschützten Daten."));
    setFinishedText(QStringLiteral("<b>Sie haben die Schlüsseldatei erfolgreich erstellt.<br><br><font "
                                   "color=\"clred\">WICHTIG: Fertigen Sie sich unbedingt eine Sicherungskopie der "
                                   "Schlüsseldatei an. Ohne sie erhalten Sie keinen Zugang zu Ihren Daten!</font></b>"));
    // When the file was written beside an existing one, the new image is loaded from its waiting
    // path, while UseKeyFile and m_keyFileName take the final name. For a protected file,
    // LoadKeyFile still needs m_password here and wipes it after reading.
    const QString written = m_replacement.Pending() ? QString::fromStdString(m_replacement.Waiting()) : name;
    if (AskYesNo(QStringLiteral("Soll die neue Schlüsseldatei sofort benutzt werden?")) && LoadKeyFile(written)
        && UseKeyFile(name)) {
        m_keyFileName = name;
        m_pool.Clear();
        accept();
        return;
    }
    // Not used: nothing takes the new key, so an old file of that name stays as it was.
    m_replacement.Discard();
    // Wiped here too, because LoadKeyFile did not run when the user declined.
    m_password.wipe();
    m_pool.Clear();
    showPage(6);
}

// --- reading and writing ---

int64_t TfmKeyDisk::GetKeyFileSize(const QString& path)
{
    return KeyFile::GetKeyFileSize(native(path));
}

KeyFile::Kind TfmKeyDisk::DetectKeyFileKind(const QString& path)
{
    return KeyFile::DetectKeyFileKind(native(path));
}

uint32_t TfmKeyDisk::nowDos() const
{
    // Reads the time from m_now, the clock set in the constructor.
    return ToDosDateTime(m_now());
}

bool TfmKeyDisk::SaveKeyFile(const QString& name)
{
    return m_plain ? SaveKeyFilePlain(name) : SaveKeyFileProtected(name);
}

bool TfmKeyDisk::SaveKeyFilePlain(const QString& name)
{
    // Writes directly, never beside an existing file, and only when the chosen kind is plain.
    // SaveKeyFileProtected mirrors it for the protected kind.
    return m_plain && writeKeyFile(name, false);
}

bool TfmKeyDisk::SaveKeyFileProtected(const QString& name)
{
    return !m_plain && writeKeyFile(name, false);
}

// The image of the kind being made; empty while the pool (or a protected file's password) is missing.
SecureString TfmKeyDisk::keyFileImage() const
{
    if (!m_pool.Complete())
        return {};
    if (m_plain)
        return KeyFile::EncodePlain(m_pool.Bytes());
    if (m_password.empty())
        return {};
    // An unlimited protected file stores the current DOS time as both bounds.
    uint32_t from, to;
    if (cbUnbegrenzt->isChecked())
        from = to = nowDos();
    else {
        from = ToDosDateTime(dtpValidFrom->dateTime());
        to = ToDosDateTime(dtpValidTo->dateTime());
    }
    return KeyFile::EncodeProtected(m_pool.Bytes(), m_password.view(), from, to);
}

bool TfmKeyDisk::writeKeyFile(const QString& name, bool beside)
{
    const SecureString image = keyFileImage();
    if (image.empty())
        return false;
    std::string error;
    // With beside set, KeyFileReplacement writes into m_replacement instead of the named file;
    // otherwise the image goes straight to the name. An empty image returns false without a
    // message.
    const bool written = beside ? KeyFileReplacement::Write(native(name), image, m_replacement, &error)
                                : KeyFile::WriteImage(native(name), image, &error);
    if (!written)
        errorBox(QStringLiteral("Die Schlüsseldatei kann nicht gespeichert werden:\r\n%1").arg(QString::fromStdString(error)));
    return written;
}

bool TfmKeyDisk::LoadKeyFile(const QString& name)
{
    bool ok = false;
    // Detects the kind again, even after OpenKeyFile has done so, so the file on disk decides.
    // Every path wipes m_password, so a protected load needs it set just before the call.
    switch (DetectKeyFileKind(name)) {
    case KeyFile::Kind::WrongFormat:
        m_password.wipe();
        errorBox(QStringLiteral("Schlüsseldatei hat falsches Format!"));
        return false;
    case KeyFile::Kind::Plain:
        ok = LoadKeyFilePlain(name);
        break;
    case KeyFile::Kind::Protected:
        ok = LoadKeyFileProtected(name);
        break;
    }
    m_password.wipe();
    if (!ok) {
        errorBox(QStringLiteral("Kann Schlüsseldatei nicht laden!"));
        return false;
    }
    // LoadKeyFileProtected also returns true for a wrong password or an out-of-date file, so the
    // name is recorded; m_invalid tells the cases apart.
    m_keyFileName = name;
    return true;
}

bool TfmKeyDisk::readImage(const QString& name, int64_t size, SecureString& image)
{
    // The previous key is wiped and both flags reset before reading.
    m_key.wipe();
    m_loaded = m_invalid = false;
    // The read counts only when the image has exactly the size expected for its kind.
    return KeyFile::ReadImage(native(name), image) == KeyFile::Status::Ok && int64_t(image.size()) == size;
}

void TfmKeyDisk::takeKey(KeyFile::Content& content)
{
    m_loaded = true;
    m_key = std::move(content.key);
    // The checksum field shows keyHash over the key bytes instead of the key itself.
    keyHash.CalcBuffer(m_key.data(), int64_t(m_key.size()));
    edtCheckSum->setText(QString::fromStdString(keyHash.DigestText(64)));
}

void TfmKeyDisk::showValidity(const QString& from, const QString& to)
{
    edtValidFrom->setText(from);
    edtValidTo->setText(to);
}

bool TfmKeyDisk::LoadKeyFilePlain(const QString& name)
{
    KeyFile::Content content;
    SecureString image;
    if (!readImage(name, KeyFile::PlainSize, image) || KeyFile::DecodePlain(image.view(), content) != KeyFile::Status::Ok)
        return false;
    takeKey(content);
    showValidity(QStringLiteral("unbegrenzt"), QStringLiteral("unbegrenzt"));
    return true;
}

bool TfmKeyDisk::LoadKeyFileProtected(const QString& name)
{
    KeyFile::Content content;
    SecureString image;
    if (!readImage(name, KeyFile::ProtectedSize, image))
        return false;
    const KeyFile::Status status = KeyFile::DecodeProtected(image.view(), m_password.view(), nowDos(), content);
    // Set before the status check, so wrong-password and validity failures still show the file
    // name; m_invalid then blocks GetKeyString and Übernehmen. Other failures clear it and return
    // false.
    m_loaded = true;
    switch (status) {
    case KeyFile::Status::Ok:
        break;
    case KeyFile::Status::WrongPassword:
        m_invalid = true;
        errorBox(QStringLiteral("Das von Ihnen angegebene Schlüsselpasswort ist falsch!"));
        // The key is not taken, and the validity fields keep their earlier text.
        return true;
    case KeyFile::Status::Expired:
    case KeyFile::Status::NotYetValid:
        m_invalid = true;
        errorBox(status == KeyFile::Status::Expired ? QStringLiteral("Ihre Schlüsseldatei ist abgelaufen!")
                                                    : QStringLiteral("Ihre Schlüsseldatei ist noch nicht gültig!"));
        showValidity(QStringLiteral("ungültig"), QStringLiteral("ungültig"));
        return true;
    default:
        m_loaded = false;
        return false;
    }
    if (content.unlimited) {
        showValidity(QStringLiteral("unbegrenzt"), QStringLiteral("unbegrenzt"));
    } else {
        // Dates use the default locale's short format; the time of day is left out.
        const QLocale locale;
        showValidity(locale.toString(FromDosDateTime(content.validFrom).date(), QLocale::ShortFormat),
                     locale.toString(FromDosDateTime(content.validTo).date(), QLocale::ShortFormat));
    }
    takeKey(content);
    return true;
}

bool TfmKeyDisk::OpenKeyFile(const QString& name)
{
    // Resets the read state before anything is asked, so a failed open leaves no earlier key.
    m_loaded = m_invalid = false;
    m_key.wipe();
    bool ok = false;
    switch (DetectKeyFileKind(name)) {
    case KeyFile::Kind::WrongFormat:
        errorBox(QStringLiteral("Schlüsseldatei hat falsches Format!"));
        break;
    case KeyFile::Kind::Plain:
        ok = LoadKeyFile(name);
        break;
    case KeyFile::Kind::Protected: {
        SecureString password;
        // A cancelled prompt or an empty password ends without an error box, and the page then
        // shows no file.
        if (m_askPassword(QStringLiteral("Passwort für Schlüsseldatei"), password) && !password.empty()) {
            m_password = std::move(password);
            ok = LoadKeyFile(name);
        }
        password.wipe();
        break;
    }
    }
    if (!ok)
        m_loaded = false;
    showReadResult();
    // showReadResult runs on every outcome; the result is true only for a usable key.
    return ok && !m_invalid;
}

void TfmKeyDisk::showReadResult()
{
    // Übernehmen is enabled for a loaded but invalid file too; btnUebernehmenClick then reports
    // the error.
    lblKeyFileName->setText(m_loaded ? m_keyFileName : QStringLiteral("keine Schlüsseldatei"));
    btnUebernehmen->setEnabled(m_loaded);
}

void TfmKeyDisk::btnOeffnenClick()
{
    const QString name = chooseFile(this, m_openTitle, m_keyFileFolder, false);
    if (!name.isEmpty())
        (void)OpenKeyFile(name); // the page shows how the reading went
}

void TfmKeyDisk::btnUebernehmenClick()
{
    if (!m_loaded || m_invalid) {
        errorBox(QStringLiteral("Schlüssel ist nicht gültig!"));
        return;
    }
    // Accepted only with a key handed over: the caller takes Accepted as "a key came".
    if (!UseKeyFile(m_keyFileName)) {
        errorBox(QStringLiteral("Schlüssel ist nicht gültig!"));
        return;
    }
    accept();
}

void TfmKeyDisk::btnAbbrechenClick()
{
    // Wipes the key before rejecting, so GetKeyString returns empty after a cancelled read.
    m_key.wipe();
    m_loaded = false;
    reject();
}

bool TfmKeyDisk::UseKeyFile(const QString& fileName)
{
    SecureString key = GetKeyString();
    if (key.empty())
        return false;
    // Without a receiver, the key is only wiped and the call still returns true; the wipe after it
    // covers that case.
    if (m_receiver)
        m_receiver(std::move(key), fileName);
    key.wipe();
    // The file's own medium: a stick the desktop mounted has no letter of its own.
    if (QFileInfo::exists(fileName) && m_onRemovableMedium && m_onRemovableMedium(fileName))
        captionedMessage(MessageKind::Information, QStringLiteral("Hinweis"),
                QStringLiteral("Sie können den Datenträger mit Schlüsseldatei jetzt entfernen"));
    return true;
}

bool ReadKeyFileKey(const QString& path, SecureString& key, QWidget* parent, TfmKeyDisk::PasswordPrompt askPassword)
{
    // The key is wiped first, so any failure returns false with an empty key. The form is never
    // shown: mode 2 and OpenKeyFile run the reading path, asking only for a protected file's
    // password. WipeKeyDisk clears the form's copies before it is destroyed.
    key.wipe();
    TfmKeyDisk form(parent);
    if (askPassword)
        form.SetExistingPasswordPrompt(std::move(askPassword));
    form.SetKeyDiskMode(2);
    if (form.OpenKeyFile(path))
        key = form.GetKeyString();
    form.WipeKeyDisk();
    return !key.empty();
}

} // namespace vmq
