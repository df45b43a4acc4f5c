/*
 * Shows the on-screen keyboard form. Clicked characters go into a TKeyboardEntry, the display
 * shows one "*" per character, and each change re-rates the entry against the dictionary test.
 * Special keys clear, shuffle, accept or cancel. A layout number from the field rebuilds the
 * keyboard, and the entry is shown in clear only on request. The caller takes the entry with
 * TakeEntry, which zero-fills the buffer.
 */
#include "credentials/KeyboardEntryDlg.h"

#include "credentials/PasswordRating.h"
#include "credentials/TouchKeyboard.h"
#include "platform/DialogSeam.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace vmq {

namespace {

QString RandomCaption()
{
    const QString& alphabet = TKeyboardEntryDlg::CaptionAlphabet();
    QRandomGenerator* random = QRandomGenerator::system();
    // A title of 0 to 49 characters; length 0 gives an empty title.
    const int length = static_cast<int>(random->bounded(50));
    QString caption;
    for (int i = 0; i < length; ++i)
        caption += alphabet[static_cast<int>(random->bounded(static_cast<quint32>(alphabet.size())))];
    return caption;
}

// The entry shown on request, in a box whose text cannot be selected or copied.
MessageAnswer ShowEntryBox(QWidget* parent, const QString& entry)
{
    QDialog box(parent, Qt::Dialog | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(QStringLiteral("Passwort"));
    box.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(&box);
    text->setTextFormat(Qt::PlainText);
    // No selection or copying, so the shown password cannot be taken from the label.
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->setText(entry);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.raise();
    box.activateWindow();
    box.exec();
    // The box has only OK, so the answer is always mrOk.
    return MessageAnswer{mrOk, false};
}

} // namespace

const QString& TKeyboardEntryDlg::CaptionAlphabet()
{
    static const QString alphabet = QString::fromUtf8(
        "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ1!2\"3£4$5%6^7&8*9(0)-_=+`¬[{]};:'@# ~\\|, < . > / ?");
    return alphabet;
}

TKeyboardEntryDlg::TKeyboardEntryDlg(QWidget* parent)
    : QDialog(parent), FDictionaryTest(ProgramDictionaryTest())
{
    setWindowTitle(RandomCaption());

    edDisplay = new QLineEdit(this);
    edDisplay->setObjectName(QStringLiteral("edDisplay"));
    edDisplay->setReadOnly(true);
    // The display shows only stars and takes no focus, so keys cannot be typed into it.
    edDisplay->setFocusPolicy(Qt::NoFocus);
    edDisplay->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: red; font-weight: bold; }"));

    auto* lblLayout = new QLabel(QStringLiteral("&Layoutnummer:"), this);
    edLayout = new QLineEdit(QStringLiteral("0"), this);
    edLayout->setObjectName(QStringLiteral("edLayout"));
    // The validator allows digits only. A number too big for toUInt still makes ApplyLayoutNumber
    // fall back to 0.
    edLayout->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edLayout));
    lblLayout->setBuddy(edLayout);
    auto* lblOptional = new QLabel(QStringLiteral("(optional)"), this);
    btnLayout = new QPushButton(QStringLiteral("OK"), this);
    btnLayout->setObjectName(QStringLiteral("btnLayout"));
    btnShow = new QPushButton(QStringLiteral("?"), this);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    // Without autoDefault, Enter does not press these buttons.
    for (QPushButton* b : {btnLayout, btnShow})
        b->setAutoDefault(false);

    lblLength = new QLabel(this);
    lblLength->setObjectName(QStringLiteral("lblLength"));
    lblRating = new QLabel(this);
    lblRating->setObjectName(QStringLiteral("lblRating"));
    lblRating->setWordWrap(true);
    imgWordFound = new QLabel(this);
    imgWordFound->setObjectName(QStringLiteral("imgWordFound"));
    imgWordFound->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
    imgWordNotFound = new QLabel(this);
    imgWordNotFound->setObjectName(QStringLiteral("imgWordNotFound"));
    imgWordNotFound->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(24, 24));

    FKeyboard = new TTouchKeyboard(this);
    FKeyboard->setObjectName(QStringLiteral("keyboard"));

    auto* top = new QHBoxLayout;
    top->addWidget(edDisplay, 1);
    top->addWidget(btnShow);
    top->addWidget(lblLength);
    auto* layoutRow = new QHBoxLayout;
    layoutRow->addWidget(lblLayout);
    layoutRow->addWidget(edLayout);
    layoutRow->addWidget(btnLayout);
    layoutRow->addWidget(lblOptional);
    layoutRow->addStretch(1);
    auto* ratingRow = new QHBoxLayout;
    ratingRow->addWidget(imgWordFound);
    ratingRow->addWidget(imgWordNotFound);
    ratingRow->addWidget(lblRating, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(layoutRow);
    main->addLayout(ratingRow);
    main->addWidget(FKeyboard);

    // Characters and special keys arrive only from the touch keyboard; nothing typed on the real
    // keyboard reaches FEntry.
    connect(FKeyboard, &TTouchKeyboard::CharacterProduced, this, &TKeyboardEntryDlg::CharacterProduced);
    connect(FKeyboard, &TTouchKeyboard::SpecialKey, this, &TKeyboardEntryDlg::SpecialKey);
    connect(btnLayout, &QPushButton::clicked, this, &TKeyboardEntryDlg::ApplyLayoutNumber);
    connect(btnShow, &QPushButton::clicked, this, &TKeyboardEntryDlg::ShowEntry);

    ClearEntry();
}

TKeyboardEntryDlg::~TKeyboardEntryDlg() { FEntry.Clear(); }

void TKeyboardEntryDlg::SetKeyboardOption(uint8_t option)
{
    FKeyboardOption = option;
    // A new option starts a fresh, empty entry.
    ClearEntry();
}

void TKeyboardEntryDlg::SetDictionaryTest(DictionaryTest test)
{
    FDictionaryTest = std::move(test);
    UpdateQualityDisplay();
}

void TKeyboardEntryDlg::ClearEntry()
{
    FEntry.Clear();
    edDisplay->clear();
    UpdateQualityDisplay();
}

void TKeyboardEntryDlg::CharacterProduced(const QString& text)
{
    // Only a single UTF-16 unit is accepted; a character that needs a surrogate pair (size 2) is
    // ignored.
    if (text.size() != 1)
        return;
    const QByteArray bytes = text.toUtf8();
    // A refused character, because it is malformed or the buffer is full, leaves display and
    // rating unchanged.
    if (!FEntry.Append(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
        return;
    // The display holds only as many stars as characters, never the entry itself.
    edDisplay->setText(QString(static_cast<int>(FEntry.CharacterCount()), QLatin1Char('*')));
    UpdateQualityDisplay();
}

void TKeyboardEntryDlg::SpecialKey(int keyValue)
{
    switch (keyValue) {
    // Delete clears the whole entry, not the last character.
    case TKeyboardLayout::kValueDelete:
        ClearEntry();
        break;
    case TKeyboardLayout::kValueShuffle:
        // Shuffle applies the number in the layout field, the same as the OK button next to it.
        ApplyLayoutNumber();
        break;
    case TKeyboardLayout::kValueEnter:
        accept();
        break;
    case TKeyboardLayout::kValueCancel:
        reject();
        break;
    default:
        break;
    }
}

void TKeyboardEntryDlg::ApplyLayoutNumber()
{
    bool ok = false;
    uint32_t n = edLayout->text().toUInt(&ok);
    if (!ok)
        n = 0;
    // The current layout is copied, changed by the number and set back whole.
    TKeyboardLayout layout = FKeyboard->Layout();
    layout.ApplyLayoutNumber(n);
    FKeyboard->SetLayout(layout);
}

void TKeyboardEntryDlg::UpdateQualityDisplay()
{
    const SecureString entry = FEntry.Text();
    const TPasswordRating rating = RatePasswordEntry(entry.view(), FDictionaryTest);
    // For a malformed escape only the text is shown; length and icons keep their previous state.
    if (rating.MalformedEscape) {
        lblRating->setText(rating.Text);
        return;
    }
    lblLength->setText(QStringLiteral("(%1 Zeichen)").arg(rating.Length));
    QString text = rating.Text;
    // Dictionary 1 means a slightly changed word was found, 2 the word itself; both override the
    // rating text.
    if (rating.Dictionary == 1)
        text = QStringLiteral("Wort leicht abgewandelt in Wörterbuch gefunden - Kein Schutz - Unsicheres Passwort");
    else if (rating.Dictionary == 2)
        text = QStringLiteral("Wort direkt in Wörterbuch gefunden - Kein Schutz - Sehr unsicheres Passwort");
    lblRating->setText(text);
    lblRating->setStyleSheet(rating.Dictionary != 0 ? QStringLiteral("color: red;") : QStringLiteral("color: navy;"));
    // With an empty entry both icons are hidden.
    imgWordFound->setVisible(!rating.Empty && rating.Dictionary != 0);
    imgWordNotFound->setVisible(!rating.Empty && rating.Dictionary == 0);
}

void TKeyboardEntryDlg::ShowEntry()
{
    const SecureString entry = FEntry.Text();
    // Nothing is shown for an empty entry.
    if (entry.empty())
        return;
    MessageRequest request;
    request.source = QStringLiteral("TKeyboardEntryDlg");
    request.kind = MessageKind::Information;
    request.caption = QStringLiteral("Passwort");
    request.text = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    // The request describes the box to the message seam, and the lambda shows it with the entry as
    // plain text.
    runMessage(request, [&] { return ShowEntryBox(this, request.text); });
}

} // namespace vmq
