/*
 * A dialog for entering a new password twice, with a live rating of the first entry and a secure
 * buffer for the accepted text. Each change in the first edit is rated through RatePasswordEntry
 * and the dictionary test, and "Übernehmen" is enabled only while both edits are equal and
 * non-empty. Accepting copies the edit text into FNewPassword and wipes both edits; ReadPassword
 * later decodes it. On first show, a single-shot timer either focuses the first edit or, when the
 * keyboard is enforced, hides the dialog and finishes it from the keyboard dialog's result. A
 * second timer polls caps lock, and reject and the destructor wipe both the held text and the
 * edits.
 */
#include "credentials/TfmNewPwd.h"

#include "core/HelpFile.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/WipeHelpers.h"
#include "credentials/KeyboardDialog.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/PasswordRating.h"
#include "credentials/SecretLineEdit.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <openssl/crypto.h>

namespace vmq {

namespace {

// Text written over the held password and the edits when they are wiped; it is reached through
// FillerText.
constexpr const char* kFiller =
    "LZPKMwmttzcujvgekvywebodwgrnotmlrfhrxgtbkewhegsarhtdeiajgqtxrcyysltdozsfyrkyigyplmcfqukbjusnmcax";

// Goes through a temporary UTF-8 array, which is cleared with OPENSSL_cleanse before returning, so
// that array keeps no copy of the entry.
SecureString EditText(const QLineEdit& edit)
{
    QByteArray bytes = edit.text().toUtf8();
    SecureString text(bytes.constData(), static_cast<size_t>(bytes.size()));
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return text;
}

// For example, 64 bits gives "Schlüssellänge 64 [Bit]".
QString KeyLengthText(int bits) { return QStringLiteral("Schlüssellänge %1 [Bit]").arg(bits); }

} // namespace

// True when any LED directory under /sys/class/leds with "capslock" in its name has a brightness
// file whose trimmed content parses above zero. "1" gives true; "0" or unparsable text gives 0 and
// is skipped. With no such entries it stays false, so the warning never shows.
bool CapsLockLedOn()
{
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*capslock*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QFile brightness(leds.filePath(name + QStringLiteral("/brightness")));
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed().toInt() > 0)
            return true;
    }
    return false;
}

// A function-local static, built on the first call and shared by every dialog afterwards.
const QString& TfmNewPwd::FillerText()
{
    static const QString filler = QString::fromLatin1(kFiller);
    return filler;
}

// The dictionary test is used both for rating and for the keyboard dialog; the caps probe defaults
// to the LED check above and is called on every poll.
TfmNewPwd::TfmNewPwd(QWidget* parent)
    : QDialog(parent), FDictionaryTest(ProgramDictionaryTest()), FCapsLockProbe(&CapsLockLedOn)
{
    setWindowTitle(QStringLiteral("Passworteingabe"));
    lblTitle = new QLabel(QStringLiteral("<P align=\"center\"><br><B><FONT face=\"Tahoma\">Geben Sie ein neues "
                                         "Passwort ein</FONT></B></P>"),
                          this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setTextFormat(Qt::RichText);

    auto* lblPassword = new QLabel(QStringLiteral("Passwort"), this);
    auto* lblRepeat = new QLabel(QStringLiteral("Passwort (Wiederholung)"), this);
    edPassword = new TSecretLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edRepeat = new TSecretLineEdit(this);
    edRepeat->setObjectName(QStringLiteral("edRepeat"));
    btnShowPassword = new QPushButton(QStringLiteral("*"), this);
    btnShowPassword->setObjectName(QStringLiteral("btnShowPassword"));
    btnKeyboard = new QPushButton(QStringLiteral("Virtuelle Tastatur"), this);
    btnKeyboard->setObjectName(QStringLiteral("btnKeyboard"));

    lblLength = new QLabel(this);
    lblLength->setObjectName(QStringLiteral("lblLength"));
    lblKeyLength = new QLabel(this);
    lblKeyLength->setObjectName(QStringLiteral("lblKeyLength"));
    pbStrength = new QProgressBar(this);
    pbStrength->setObjectName(QStringLiteral("pbStrength"));
    // The range matches the clamp in PasswordChanged, so a combined rating above 256 simply shows
    // a full bar.
    pbStrength->setRange(0, 256);
    pbStrength->setValue(0);
    pbStrength->setTextVisible(false);
    lblRating = new QLabel(QStringLiteral("Sie haben kein Passwort angegeben!"), this);
    lblRating->setObjectName(QStringLiteral("lblRating"));
    lblRating->setWordWrap(true);
    lblRating->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblRating->setMinimumWidth(320);
    imgWordFound = new QLabel(this);
    imgWordFound->setObjectName(QStringLiteral("imgWordFound"));
    imgWordFound->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
    imgWordFound->hide();
    imgWordNotFound = new QLabel(this);
    imgWordNotFound->setObjectName(QStringLiteral("imgWordNotFound"));
    imgWordNotFound->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(24, 24));
    imgWordNotFound->hide();
    lblCapsLock = new QLabel(QStringLiteral("<P align=\"center\"><FONT color=\"#FFFF00\"><b><blink>WARNUNG</blink>"
                                            "</b><br>Caps Lock aktiv</FONT></P>"),
                             this);
    lblCapsLock->setObjectName(QStringLiteral("lblCapsLock"));
    lblCapsLock->setTextFormat(Qt::RichText);
    lblCapsLock->hide();

    btnAccept = new QPushButton(QStringLiteral("Ü&bernehmen"), this);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    // Stays disabled until CheckEquality holds, so accepting needs two equal, non-empty entries.
    btnAccept->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("&Abbruch"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("&Hilfe"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    // The lambda reads this property at click time, so changing it later changes the page that is
    // shown.
    btnHelp->setProperty("helpContext", 30001);
    // A page that cannot be shown is told by the help itself.
    connect(btnHelp, &QPushButton::clicked, this,
            [this] { (void)vmq::HelpFile::ShowContext(btnHelp->property("helpContext").toInt()); });
    // Enter is handled by the edits; only a focused "Übernehmen" takes it.
    for (QPushButton* b : {btnShowPassword, btnKeyboard, btnCancel, btnHelp})
        b->setAutoDefault(false);
    // Starting masked also sets the font and echo mode of both edits.
    SetMasked(true);

    auto* grid = new QGridLayout;
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(edPassword, 0, 1);
    grid->addWidget(btnShowPassword, 0, 2);
    grid->addWidget(lblRepeat, 1, 0);
    grid->addWidget(edRepeat, 1, 1);
    grid->addWidget(btnKeyboard, 1, 2);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(lblLength);
    lengthRow->addStretch(1);
    lengthRow->addWidget(lblKeyLength);
    auto* ratingRow = new QHBoxLayout;
    ratingRow->addWidget(imgWordFound);
    ratingRow->addWidget(imgWordNotFound);
    ratingRow->addWidget(lblRating, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(btnHelp);
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnAccept);
    buttonRow->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lblTitle);
    main->addLayout(grid);
    main->addLayout(lengthRow);
    main->addWidget(pbStrength);
    main->addLayout(ratingRow);
    main->addWidget(lblCapsLock);
    main->addLayout(buttonRow);

    // Single-shot, 500 ms after the first show, so FirstShown runs once the window is already up.
    FFocusTimer = new QTimer(this);
    FFocusTimer->setSingleShot(true);
    FFocusTimer->setInterval(500);
    connect(FFocusTimer, &QTimer::timeout, this, &TfmNewPwd::FirstShown);
    // Repeats every 500 ms for the whole life of the dialog and keeps the caps lock warning
    // current.
    FCapsTimer = new QTimer(this);
    FCapsTimer->setInterval(500);
    connect(FCapsTimer, &QTimer::timeout, this, &TfmNewPwd::PollCapsLock);
    FCapsTimer->start();

    connect(edPassword, &QLineEdit::textChanged, this, &TfmNewPwd::PasswordChanged);
    connect(edRepeat, &QLineEdit::textChanged, this, &TfmNewPwd::RepeatChanged);
    connect(edPassword, &QLineEdit::returnPressed, this, &TfmNewPwd::PasswordReturn);
    connect(edRepeat, &QLineEdit::returnPressed, this, &TfmNewPwd::RepeatReturn);
    connect(btnAccept, &QPushButton::clicked, this, &TfmNewPwd::AcceptClicked);
    connect(btnCancel, &QPushButton::clicked, this, &TfmNewPwd::reject);
    connect(btnShowPassword, &QPushButton::clicked, this, &TfmNewPwd::ToggleMasked);
    connect(btnKeyboard, &QPushButton::clicked, this, &TfmNewPwd::KeyboardClicked);
}

TfmNewPwd::~TfmNewPwd()
{
    // The held text is cleared before the edits, so neither copy outlives the dialog.
    WipeHeld();
    // The window is going away: no pauses that would let messages reach it.
    WipePasswordEditsAtOnce({edPassword, edRepeat}, FillerText());
}

// Decodes the held text with DecodeDollarHex. It returns empty when the dialog was cancelled or
// when decoding reports a negative result, so callers get either a decoded password or nothing.
SecureString TfmNewPwd::ReadPassword() const
{
    SecureString decoded;
    if (FCancelled || DecodeDollarHex(FNewPassword.view(), decoded) < 0)
        return SecureString();
    return decoded;
}

void TfmNewPwd::WipeHeld()
{
    // Zero characters first, then the filler, so no copy of the text survives the buffer.
    WipeString(FNewPassword);
    const QByteArray filler = FillerText().toLatin1();
    FNewPassword.assign(std::string_view(filler.constData(), static_cast<size_t>(filler.size())));
    FNewPassword.wipe();
}

void TfmNewPwd::WipeAll()
{
    WipeHeld();
    WipeEdits();
}

void TfmNewPwd::WipeEdits() { WipePasswordEdits({edPassword, edRepeat}, FillerText()); }

// "abc"/"abc" gives true; ""/"" gives false because the first edit must be non-empty; "abc"/"abd"
// gives false.
bool TfmNewPwd::CheckEquality() const
{
    return !edPassword->text().isEmpty() && edPassword->text() == edRepeat->text();
}

void TfmNewPwd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag makes only the first show start the timer, so later hide/show cycles, such as the
    // hide in FirstShown, don't run it again.
    if (FFirstShowing) {
        FFirstShowing = false;
        FFocusTimer->start();
    }
}

void TfmNewPwd::FirstShown()
{
    // With the keyboard enforced, the edits are never offered: the dialog hides, the keyboard
    // dialog takes the entry, and its result ends this dialog through done.
    if (!FEnforceKeyBoard) {
        edPassword->setFocus();
        return;
    }
    hide();
    TKeyboardDialog keyboard(this);
    keyboard.SetDictionaryTest(FDictionaryTest);
    if (keyboard.Execute(FKeyboardOption)) {
        // The keyboard text goes into both edits and is read back from edPassword, so it takes the
        // same path as typed text before the edits are wiped. An empty result leaves FCancelled
        // unchanged.
        SetBothEdits(keyboard.GetPassword());
        keyboard.WipePassword();
        if (!edPassword->text().isEmpty()) {
            FCancelled = false;
            FNewPassword = EditText(*edPassword);
            WipeEdits();
        }
    }
    keyboard.WipePassword();
    // Reports Accepted only when FCancelled is false, as set above after a non-empty keyboard
    // entry.
    done(FCancelled ? QDialog::Rejected : QDialog::Accepted);
}

void TfmNewPwd::PasswordChanged()
{
    const SecureString typed = EditText(*edPassword);
    const TPasswordRating rating = RatePasswordEntry(typed.view(), FDictionaryTest);
    // A malformed escape updates only the rating text. Length, bar, key length and the accept
    // button keep their earlier state.
    if (rating.MalformedEscape) {
        lblRating->setText(rating.Text);
        FitRatingText();
        return;
    }
    lblLength->setText(QStringLiteral("(%1 Zeichen)").arg(rating.Length));
    lblRating->setText(rating.Text);
    // Clamped to the bar's maximum: a combined rating of 300 shows as 256.
    pbStrength->setValue(std::min(rating.Combined, pbStrength->maximum()));
    lblKeyLength->setText(KeyLengthText(rating.Combined));
    btnAccept->setEnabled(CheckEquality());

    // Dictionary 0 means no hit, and 1 and 2 replace the rating text. Any positive value also
    // zeroes the bar and key length: a combined rating of 80 with Dictionary 2 ends as an empty
    // bar and "Schlüssellänge 0 [Bit]".
    const bool found = rating.Dictionary != 0;
    lblRating->setStyleSheet(found ? QStringLiteral("color: red;") : QStringLiteral("color: navy;"));
    // For an empty entry neither icon is shown.
    imgWordFound->setVisible(!rating.Empty && found);
    imgWordNotFound->setVisible(!rating.Empty && !found);
    if (rating.Dictionary == 1)
        lblRating->setText(QStringLiteral("Wort vermutlich leicht abgewandelt in Hackerwörterbuch enthalten - "
                                          "Potentiell unsicheres Passwort"));
    else if (rating.Dictionary == 2)
        lblRating->setText(QStringLiteral("Wort vermutlich direkt in Hackerwörterbuch enthalten - Kein Schutz - "
                                          "Potentiell sehr unsicheres Passwort"));
    if (rating.Dictionary > 0) {
        pbStrength->setValue(0);
        lblKeyLength->setText(KeyLengthText(0));
    }
    FitRatingText();
}

// Invalidating and then activating the layout makes a longer wrapped rating text count at the
// current width. The dialog only grows in height here; it never shrinks.
void TfmNewPwd::FitRatingText()
{
    QLayout* main = layout();
    main->invalidate();
    main->activate();
    const int needed = main->hasHeightForWidth() ? main->totalHeightForWidth(width()) : main->totalSizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

void TfmNewPwd::RepeatChanged() { btnAccept->setEnabled(CheckEquality()); }

// Clears the repeat edit every time, so the repetition must be typed again after Return in the
// first edit.
void TfmNewPwd::PasswordReturn()
{
    edRepeat->setFocus();
    edRepeat->clear();
}

// When accepting is possible, only focus moves, so the next Return goes to the button. Otherwise
// the message tells an empty entry apart from a mismatch.
void TfmNewPwd::RepeatReturn()
{
    if (btnAccept->isEnabled()) {
        btnAccept->setFocus();
        return;
    }
    MessageBoxOk(edPassword->text().isEmpty() ? QStringLiteral("Sie müssen ein Passwort angeben!")
                                              : QStringLiteral("Die Angaben in den beiden Passwortfeldern stimmen "
                                                               "nicht überein!"),
                 mtError);
    edRepeat->setFocus();
}

// The text must be copied into FNewPassword before WipeEdits overwrites the edits. Clearing
// FCancelled lets ReadPassword return it.
void TfmNewPwd::AcceptClicked()
{
    if (!CheckEquality())
        return;
    FNewPassword = EditText(*edPassword);
    WipeEdits();
    FCancelled = false;
    accept();
}

// Every rejection, including Escape through QDialog, wipes everything and marks the dialog
// cancelled, so ReadPassword then returns empty.
void TfmNewPwd::reject()
{
    WipeAll();
    FCancelled = true;
    QDialog::reject();
}

// Here the dialog stays open. setText fires textChanged, so rating and accept state update, and
// the user still has to accept.
void TfmNewPwd::KeyboardClicked()
{
    TKeyboardDialog keyboard(this);
    keyboard.SetDictionaryTest(FDictionaryTest);
    if (keyboard.Execute(FKeyboardOption))
        SetBothEdits(keyboard.GetPassword());
    keyboard.WipePassword();
}

void TfmNewPwd::SetBothEdits(const SecureString& text)
{
    // Each edit gets a buffer of its own, which the edit wipe zeroes before it replaces the text.
    for (TSecretLineEdit* edit : {edPassword, edRepeat}) {
        QString entered = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        edit->setText(entered);
        // Kept by the edit unless the edit cut it to its length: then this one is nobody's.
        if (entered.isDetached())
            WipeString(entered);
    }
}

// Masked uses password echo with a bold symbol font; unmasked uses normal echo with the plain
// font, both at 11 px.
void TfmNewPwd::SetMasked(bool masked)
{
    FMasked = masked;
    for (TSecretLineEdit* edit : {edPassword, edRepeat}) {
        QFont font = edit->font();
        font.setFamily(masked ? QStringLiteral("Wingdings") : QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        font.setBold(masked);
        edit->setFont(font);
        edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    }
}

void TfmNewPwd::ToggleMasked() { SetMasked(!FMasked); }

// Without a probe the warning stays hidden.
void TfmNewPwd::PollCapsLock() { lblCapsLock->setVisible(FCapsLockProbe && FCapsLockProbe()); }

} // namespace vmq
