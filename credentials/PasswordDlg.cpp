/*
 * Runs the password dialog: a masked edit, OK and Cancel, and four source buttons that hide the
 * dialog, ask a source for a key and then close it. Every path puts the key into FSecret and sets
 * FCancelled and, for a source, its flag; ReadPassword later turns FSecret into the result.
 * showEvent wipes FSecret and marks the dialog cancelled, so only OK or a source that returns a
 * key clears that mark. Key buffers are overwritten through the wipe helpers on reject, WipeAll
 * and destruction.
 */
#include "credentials/PasswordDlg.h"
#include "credentials/TokenKeySource.h"

#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/WipeHelpers.h"
#include "credentials/KeyboardDialog.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/SecretLineEdit.h"
#include "credentials/TfmKeyDisk.h"
#include "platform/DialogSeam.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <openssl/crypto.h>

namespace vmq {

namespace {

// ReadPassword applies this cut to the decoded bytes of a typed password unless FWholePassword is
// set.
constexpr size_t kMaxPasswordLength = 100;

// The part of a prompt after its first ">>", trimmed and without "<" and ">"; the whole prompt
// when that part is empty.
QString CaptionPart(const QString& prompt)
{
    // For example, "Passwort >> <Laufwerk>" gives "Laufwerk", and a prompt without ">>" comes back
    // whole.
    const qsizetype at = prompt.indexOf(QStringLiteral(">>"));
    QString part = at < 0 ? QString() : prompt.mid(at + 2);
    qsizetype begin = 0, end = part.size();
    // Characters up to code 32 (space and control characters) count as blanks at both ends.
    while (begin < end && part[begin].unicode() <= 32)
        ++begin;
    while (end > begin && part[end - 1].unicode() <= 32)
        --end;
    part = part.mid(begin, end - begin);
    part.remove(QLatin1Char('<'));
    part.remove(QLatin1Char('>'));
    return part.isEmpty() ? prompt : part;
}

SecureString EditText(const QLineEdit& edit)
{
    QByteArray bytes = edit.text().toUtf8();
    SecureString text(bytes.constData(), static_cast<size_t>(bytes.size()));
    // The temporary UTF-8 bytes are cleared before they are freed.
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return text;
}

// The key-file dialog on its reading page without the create toggle.
SecureString ReadKeyFileWithDialog(QWidget* parent, const QString& folder)
{
    TfmKeyDisk form(parent);
    form.SetKeyDiskMode(2);
    form.SetKeyFileFolder(folder);
    execDialog(form);
    // The key is taken before WipeKeyDisk clears the form.
    SecureString key = form.GetKeyString();
    form.WipeKeyDisk();
    return key;
}

} // namespace

TPasswordKeySources& PasswordKeySources()
{
    // One set for the whole program, built on first use. ReadCard starts empty, so the SmartCard
    // button does nothing until it is filled in. Each dialog copies the set in its constructor.
    static TPasswordKeySources sources{&ReadKeyFileWithDialog, {}, &ReadTokenKeyWithDialogs};
    return sources;
}

const QString& TPasswordDlg::MarkerText()
{
    static const QString marker = QString::fromLatin1(kWipeMarker);
    return marker;
}

TPasswordDlg::TPasswordDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FSources(PasswordKeySources()),
      FDictionaryTest(ProgramDictionaryTest())
{
    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setTextFormat(Qt::RichText);
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->setWordWrap(true);
    // The hint keeps its space while the blink timer hides it, so the layout does not jump.
    QSizePolicy keepPlace = lblHint->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    lblHint->setSizePolicy(keepPlace);

    edPassword = new TSecretLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    btnShowPassword = new QPushButton(QStringLiteral("*"), this);
    btnShowPassword->setObjectName(QStringLiteral("btnShowPassword"));
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("&Abbruch"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnKeyFile = new QPushButton(QStringLiteral("Schlüsseldatei"), this);
    btnKeyFile->setObjectName(QStringLiteral("btnKeyFile"));
    btnSmartCard = new QPushButton(QStringLiteral("SmartCard"), this);
    btnSmartCard->setObjectName(QStringLiteral("btnSmartCard"));
    btnToken = new QPushButton(QStringLiteral("Token"), this);
    btnToken->setObjectName(QStringLiteral("btnToken"));
    btnKeyboard = new QPushButton(QStringLiteral("&Virtuelle Tastatur"), this);
    btnKeyboard->setObjectName(QStringLiteral("btnKeyboard"));
    // Enter is handled by the edit alone.
    for (QPushButton* b : {btnShowPassword, btnOK, btnCancel, btnKeyFile, btnSmartCard, btnToken, btnKeyboard})
        b->setAutoDefault(false);
    SetMasked(true);

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(edPassword, 1);
    editRow->addWidget(btnShowPassword);
    auto* sourceRow = new QHBoxLayout;
    for (QPushButton* b : {btnKeyFile, btnSmartCard, btnToken, btnKeyboard})
        sourceRow->addWidget(b);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnOK);
    buttonRow->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(editRow);
    main->addLayout(sourceRow);
    main->addWidget(lblHint);
    main->addLayout(buttonRow);

    // The edit gets focus 500 ms after the dialog is shown; showEvent starts this timer.
    FFocusTimer = new QTimer(this);
    FFocusTimer->setSingleShot(true);
    FFocusTimer->setInterval(500);
    connect(FFocusTimer, &QTimer::timeout, this, [this] { edPassword->setFocus(); });
    // Toggles the hint every 500 ms once SetPrompt starts the timer.
    FBlinkTimer = new QTimer(this);
    FBlinkTimer->setInterval(500);
    connect(FBlinkTimer, &QTimer::timeout, this, [this] { lblHint->setVisible(!lblHint->isVisible()); });

    connect(edPassword, &QLineEdit::returnPressed, this, &TPasswordDlg::OkClicked);
    connect(btnOK, &QPushButton::clicked, this, &TPasswordDlg::OkClicked);
    connect(btnCancel, &QPushButton::clicked, this, &TPasswordDlg::reject);
    connect(btnShowPassword, &QPushButton::clicked, this, &TPasswordDlg::ToggleMasked);
    connect(btnKeyFile, &QPushButton::clicked, this, &TPasswordDlg::KeyFileClicked);
    connect(btnSmartCard, &QPushButton::clicked, this, &TPasswordDlg::SmartCardClicked);
    connect(btnToken, &QPushButton::clicked, this, &TPasswordDlg::TokenClicked);
    connect(btnKeyboard, &QPushButton::clicked, this, &TPasswordDlg::KeyboardClicked);

    WipeStringWithMarker(FSecret);
}

TPasswordDlg::~TPasswordDlg()
{
    WipeStringWithMarker(FSecret);
    WipeStringWithMarker(FCardPin);
    // The window is going away: no pauses that would let messages reach it.
    WipePasswordEditsAtOnce({edPassword}, MarkerText());
}

void TPasswordDlg::SetPrompt(const QString& text)
{
    // The prompt is text (it names the drive file), shown in a rich-text label.
    lblHint->setText(QStringLiteral("<BLINK><P align=\"center\">%1</P></BLINK>").arg(text.toHtmlEscaped()));
    // The title uses the raw prompt part, because a window title is plain text and needs no
    // escaping.
    setWindowTitle(QStringLiteral("Passwort für Velmorande Quor - %1").arg(CaptionPart(text)));
    FBlinkTimer->start();
}

void TPasswordDlg::SetKeyFileEnabled(bool enabled) { btnKeyFile->setEnabled(enabled); }
void TPasswordDlg::SetSmartCardVisible(bool visible) { btnSmartCard->setVisible(visible); }
void TPasswordDlg::SetTokenVisible(bool visible) { btnToken->setVisible(visible); }

void TPasswordDlg::SetCardPin(std::string_view pin)
{
    // An unchanged PIN is ignored and leaves FPinSet as it was, so an empty PIN on a fresh dialog
    // does not mark the PIN as set.
    if (pin == FCardPin.view())
        return;
    FCardPin.assign(pin);
    FPinSet = true;
}

SecureString TPasswordDlg::GetCardPin() const { return FPinSet ? FCardPin.clone() : SecureString(); }

SecureString TPasswordDlg::ReadPassword() const
{
    // When any source flag is set, FSecret is returned as given, with no decoding or cut.
    if (FCardKey || FTokenKey || FKeyFileKey)
        return FSecret.clone();
    // A malformed text comes back unchanged.
    SecureString password;
    DecodeDollarHex(FSecret.view(), password);
    // The cut counts bytes: a 120-byte decoded text keeps its first 100.
    if (!FWholePassword && password.size() > kMaxPasswordLength)
        password = SecureString(password.view().substr(0, kMaxPasswordLength));
    return password;
}

void TPasswordDlg::WipeAll()
{
    WipeStringWithMarker(FSecret);
    WipeStringWithMarker(FCardPin);
    WipePasswordEdit();
}

void TPasswordDlg::WipePasswordEdit()
{
    // The launcher's variant leaves the edit empty; the other ends with the marker text in it.
    if (FWipedEditEndsEmpty)
        WipePasswordEditsToEmpty({edPassword}, MarkerText());
    else
        WipePasswordEdits({edPassword}, MarkerText());
}

void TPasswordDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    WipeStringWithMarker(FSecret);
    // Each show starts cancelled and with no secret, so a dialog shown again forgets its last
    // result.
    FCancelled = true;
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    if (FFocusOnShow)
        FFocusTimer->start();
    else
        setFocus(); // the window itself, so that activating it gives the edit no focus either
}

void TPasswordDlg::reject()
{
    // Every cancel wipes the secret, the PIN and the edit before the dialog closes.
    WipeAll();
    FCancelled = true;
    QDialog::reject();
}

void TPasswordDlg::OkClicked()
{
    // An empty edit keeps the dialog open and leaves FCancelled unchanged.
    if (edPassword->text().isEmpty()) {
        MessageBoxOk(QStringLiteral("Sie müssen ein Passwort angeben!"), mtInformation);
        edPassword->clear();
        edPassword->setFocus();
        return;
    }
    FCancelled = false;
    // accept() ends the modal loop only after this handler returns, so the edit text is still
    // there to copy and then wipe.
    accept();
    FSecret = EditText(*edPassword);
    WipePasswordEdit();
}

void TPasswordDlg::SetMasked(bool masked)
{
    FMasked = masked;
    QFont font = edPassword->font();
    font.setFamily(masked ? QStringLiteral("Wingdings") : QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setBold(true);
    edPassword->setFont(font);
    edPassword->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void TPasswordDlg::ToggleMasked() { SetMasked(!FMasked); }

// Closes with the result that matches FCancelled; the earlier hide() only took the dialog off the
// screen.
void TPasswordDlg::CloseAfterSource() { QDialog::done(FCancelled ? QDialog::Rejected : QDialog::Accepted); }

void TPasswordDlg::KeyFileClicked()
{
    if (!FSources.ReadKeyFile)
        return;
    // The dialog stays hidden while the source dialog runs, with this dialog as its parent.
    hide();
    FSecret = FSources.ReadKeyFile(this, FKeyFileFolder);
    // The key-file flag is set even when no key came back; ReadPassword then returns the empty
    // secret as given.
    FKeyFileKey = true;
    FCancelled = FSecret.empty();
    CloseAfterSource();
}

void TPasswordDlg::SmartCardClicked()
{
    // Reset first, so a click with no card or no reader leaves no stale card flag.
    FCardKey = false;
    if (!FCard || !FSources.ReadCard)
        return;
    hide();
    SecureString pin = FPinSet ? FCardPin.clone() : SecureString();
    FSecret = FSources.ReadCard(this, *FCard, pin);
    // ReadCard may change pin. A non-empty PIN is kept for the next call, and FPinSet is forced
    // true because SetCardPin skips an unchanged PIN.
    if (!pin.empty()) {
        SetCardPin(pin.view());
        FPinSet = true;
    } else {
        FPinSet = false;
        WipeStringWithMarker(FCardPin);
    }
    FCardKey = true;
    FCancelled = FSecret.empty();
    CloseAfterSource();
}

void TPasswordDlg::TokenClicked()
{
    FTokenKey = false;
    if (!FLibrary || !FSources.ReadToken)
        return;
    hide();
    FSecret = FSources.ReadToken(this, *FLibrary, FSession);
    // Unlike the card and key-file paths, the token flag is set only for a non-empty key.
    FTokenKey = !FSecret.empty();
    FCancelled = FSecret.empty();
    CloseAfterSource();
}

void TPasswordDlg::KeyboardClicked()
{
    TKeyboardDialog keyboard(this);
    keyboard.SetDictionaryTest(FDictionaryTest);
    hide();
    // If the keyboard is cancelled, FSecret and FCancelled stay as they were (cancelled since
    // showEvent), so the close below rejects.
    if (keyboard.Execute(FKeyboardOption)) {
        FSecret = keyboard.GetPassword().clone();
        FCancelled = FSecret.empty();
    }
    // The keyboard's copy is wiped whether or not it returned a password.
    keyboard.WipePassword();
    CloseAfterSource();
}

} // namespace vmq
