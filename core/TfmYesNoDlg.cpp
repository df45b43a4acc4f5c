/*
 * A message dialog with a header, a scrolling rich-text message, an optional icon and check box,
 * up to four answer buttons and an optional countdown that answers with the default result. Setup
 * fills texts, icon and buttons; showEvent sizes the form to the message and picks the Enter
 * button; FormShow starts the countdown. Every way out (button, Escape, closing the window, timer)
 * ends in done(), which stops the countdown. ShowModal passes a description of the dialog to
 * runMessage together with a callable that runs it, and stores the returned answer on the dialog.
 */
#include "core/TfmYesNoDlg.h"
#include "core/TextHelpers.h"
#include "platform/FailureLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace vmq {

namespace {

// One opener is shared by every dialog and stays empty until SetHelpTopicOpener sets it; a link in
// a message names a topic by number.
std::function<void(int)>& helpTopicOpener()
{
    static std::function<void(int)> opener;
    return opener;
}

constexpr int kFormWidth = 688;
constexpr int kFormHeight = 476;
constexpr int kMessageTop = 80;
constexpr int kMessageWidth = 576;
constexpr int kDesignMessageHeight = 272;
constexpr int kMinMessageHeight = 20;
constexpr int kMaxMessageHeight = 480; // longer texts scroll
constexpr int kButtonHeight = 30;

// The rows below the message, from its bottom edge down to the form's.
constexpr int kCountdownGap = 8;
constexpr int kCheckBoxGap = 32;
constexpr int kButtonGapBelowCheckBox = 34;
constexpr int kBottomMargin = 20;

} // namespace

TfmYesNoDlg::TfmYesNoDlg(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(kFormWidth, kFormHeight);
    setWindowTitle(QApplication::applicationDisplayName());

    lblHeader = new QLabel(this);
    lblHeader->setObjectName("lblHeader");
    lblHeader->setGeometry(96, 16, 576, 56);
    lblHeader->setWordWrap(true);
    // The header and message set here form the first-start question; Setup replaces them for any
    // other use.
    lblHeader->setText(QString::fromUtf8("Sie starten die Anwendung zum ersten Mal.\r\n\r\n"
                                         "Wollen Sie ein Velmorande Quor Laufwerk erstellen?"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);

    lblCountdown = new QLabel(this);
    lblCountdown->setObjectName("lblCountdown");
    lblCountdown->setGeometry(16, 360, 656, 24);
    lblCountdown->setTextFormat(Qt::RichText);
    lblCountdown->setStyleSheet("color: red");
    lblCountdown->setAlignment(Qt::AlignCenter);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setGeometry(16, 16, 64, 64);

    scrMessage = new QScrollArea(this);
    scrMessage->setObjectName("scrMessage");
    scrMessage->setFrameShape(QFrame::NoFrame);
    scrMessage->setWidgetResizable(true);
    scrMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrMessage->setGeometry(96, kMessageTop, kMessageWidth, kDesignMessageHeight);
    lblMessage = new QLabel();
    lblMessage->setObjectName("lblMessage");
    // The scroll area resizes the label to its own width, so long texts wrap and scroll only
    // vertically.
    scrMessage->setWidget(lblMessage);
    lblMessage->setTextFormat(Qt::RichText);
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage->setText(QString::fromUtf8(
        "<P>Legen Sie jetzt Ihr erstes Velmorande Quor Laufwerk an: Wählen Sie <B>Ja</B>, "
        "um den Assistenten zum Erstellen eines Laufwerks zu starten.</P>"));
    connect(lblMessage, &QLabel::linkActivated, this, &TfmYesNoDlg::lblMessageAnchorClick);

    cbDontShowAgain = new QCheckBox(QString::fromUtf8("Diese Nachricht nicht mehr anzeigen"), this);
    cbDontShowAgain->setObjectName("cbDontShowAgain");
    cbDontShowAgain->setGeometry(16, 392, 400, 24);
    cbDontShowAgain->hide();

    // Every button starts at the same place and SetButtons lays out the visible ones; autoDefault
    // is off so that only the button picked in showEvent answers Enter.
    auto makeButton = [this](const char* name, const QString& caption, const QString& hint, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setGeometry(kCancelDesignLeft, FButtonTop, kButtonWidth, kButtonHeight);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    btnYes = makeButton("btnYes", "&Ja", "Ja", mrYes);
    btnNo = makeButton("btnNo", "&Nein", "Nein", mrNo);
    btnOK = makeButton("btnOK", "&OK", "OK", mrOk);
    btnCancel = makeButton("btnCancel", "&Abbruch", "Abbruch", mrCancel);

    QStyle* s = style();
    FIcons = {s->standardIcon(QStyle::SP_MessageBoxWarning), s->standardIcon(QStyle::SP_MessageBoxInformation),
              s->standardIcon(QStyle::SP_MessageBoxCritical), s->standardIcon(QStyle::SP_MessageBoxQuestion)};

    tmrAutoClose = new QTimer(this);
    tmrAutoClose->setObjectName("tmrAutoClose");
    tmrAutoClose->setInterval(1000);
    connect(tmrAutoClose, &QTimer::timeout, this, &TfmYesNoDlg::tmrAutoCloseTimer);

    // Until Setup is called the dialog asks with Yes and No and the question icon.
    SetButtons(bmYes | bmNo);
    SetIcon(4);
}

void TfmYesNoDlg::Setup(const QString& header, const QString& message, const QStringList& buttonCaptions,
                        bool showCheckBox, int buttonMask, int iconIndex)
{
    // An empty header or message keeps the current one; the raw message is kept in FMessageText so
    // request() can pass it on unconverted.
    if (!header.isEmpty())
        lblHeader->setText(header);
    if (!message.isEmpty()) {
        FMessageText = message;
        lblMessage->setText(MessageHtml(message));
    }
    cbDontShowAgain->setVisible(showCheckBox);
    SetIcon(iconIndex);
    SetButtons(buttonMask);
    SetButtonCaptions(buttonCaptions);
}

void TfmYesNoDlg::SetButtons(int mask)
{
    // Only the four button bits are kept.
    FButtonMask = mask & 15;
    const std::pair<QPushButton*, int> order[] = {{btnCancel, bmCancel}, {btnNo, bmNo}, {btnYes, bmYes}, {btnOK, bmOK}};
    // Laid out from the right edge; a caption wider than the design's button widens its button.
    int right = kCancelDesignLeft + kButtonWidth;
    // From the right: Cancel, No, Yes, OK, with hidden buttons taking no room; with Yes and No
    // only, No takes the rightmost place and Yes stands left of it.
    for (const auto& [button, bit] : order) {
        button->setVisible(FButtonMask & bit);
        if (FButtonMask & bit) {
            const int width = std::max(kButtonWidth, button->sizeHint().width());
            button->setGeometry(right - width, FButtonTop, width, kButtonHeight);
            right -= width + kButtonGap;
        }
    }
}

void TfmYesNoDlg::SetButtonCaptions(const QStringList& captions)
{
    // Captions come in the order Yes, No, OK, Cancel; a missing or empty entry keeps the current
    // caption, and the layout is redone because widths may have changed.
    QPushButton* buttons[] = {btnYes, btnNo, btnOK, btnCancel};
    for (int i = 0; i < 4 && i < captions.size(); ++i)
        if (!captions[i].isEmpty()) {
            buttons[i]->setText(captions[i]);
            buttons[i]->setToolTip(captions[i]);
        }
    SetButtons(FButtonMask);
}

void TfmYesNoDlg::SetIcon(int index)
{
    // 1 to 4 pick warning, information, critical and question in the order of FIcons; any other
    // index hides the icon.
    FIconIndex = (index >= 1 && index <= 4) ? index : 0;
    imgIcon->setVisible(FIconIndex != 0);
    if (FIconIndex)
        imgIcon->setPixmap(FIcons[FIconIndex - 1].pixmap(48, 48));
}

void TfmYesNoDlg::SetAutoClose(bool on) { FAutoClose = on; }
void TfmYesNoDlg::SetAutoCloseSeconds(int seconds) { FAutoCloseSeconds = seconds; }
void TfmYesNoDlg::SetDefaultResult(int result) { FDefaultResult = result; }

bool TfmYesNoDlg::CheckBoxChecked() const { return cbDontShowAgain->isChecked(); }
void TfmYesNoDlg::SetCheckBoxChecked(bool checked) { cbDontShowAgain->setChecked(checked); }

void TfmYesNoDlg::SetHelpTopicOpener(std::function<void(int)> opener) { helpTopicOpener() = std::move(opener); }

QPushButton* TfmYesNoDlg::buttonForResult(int result) const
{
    switch (result) {
    case mrYes:
        return btnYes;
    case mrNo:
        return btnNo;
    case mrOk:
        return btnOK;
    case mrCancel:
        return btnCancel;
    }
    return nullptr;
}

QString TfmYesNoDlg::MessageHtml(const QString& text)
{
    // The label shows rich text, where a bare line break would vanish; "\r\n\r\n" is a paragraph.
    QString html = text;
    // "\r\n" and a lone '\r' become '\n' first, so each line break turns into exactly one <br>.
    html.replace("\r\n", "\n").replace('\r', '\n');
    html.replace("\n", "<br>");
    return WithQtColours(html);
}

void TfmYesNoDlg::FitToText()
{
    // heightForWidth gives -1 when the label cannot tell, and then its size hint is used.
    const int wanted = lblMessage->heightForWidth(kMessageWidth);
    const int messageHeight = std::clamp(wanted < 0 ? lblMessage->sizeHint().height() : wanted, kMinMessageHeight,
        kMaxMessageHeight);
    scrMessage->setFixedHeight(messageHeight);
    // The rows below the message move with it. With the design height 272 the countdown sits at
    // 360, the check box at 392, the buttons at 426 and the form is 476 high; a 100-pixel message
    // gives a form 304 high.
    const int countdownTop = kMessageTop + messageHeight + kCountdownGap;
    lblCountdown->move(lblCountdown->x(), countdownTop);
    cbDontShowAgain->move(cbDontShowAgain->x(), countdownTop + kCheckBoxGap);
    FButtonTop = countdownTop + kCheckBoxGap + kButtonGapBelowCheckBox;
    SetButtons(FButtonMask);
    setFixedSize(kFormWidth, FButtonTop + kButtonHeight + kBottomMargin);
}

QPushButton* TfmYesNoDlg::DefaultButton() const
{
    // isVisibleTo is used because showEvent asks before the dialog itself is visible, when
    // isVisible would be false for every button. The fallback is the first shown of OK, Yes, No,
    // Cancel, or null when none is.
    QPushButton* wanted = buttonForResult(FDefaultResult);
    if (wanted && wanted->isVisibleTo(this))
        return wanted;
    for (QPushButton* b : {btnOK, btnYes, btnNo, btnCancel}) {
        if (b->isVisibleTo(this))
            return b;
    }
    return nullptr;
}

void TfmYesNoDlg::showEvent(QShowEvent* event)
{
    // Sized before the base showEvent so the window appears at its final size.
    FitToText();
    // Enter answers with the default button, the same one the countdown would choose.
    QPushButton* preferred = DefaultButton();
    for (QPushButton* b : {btnYes, btnNo, btnOK, btnCancel})
        b->setDefault(b == preferred);
    QDialog::showEvent(event);
    // The default button has the focus too, so that Space answers as Enter does.
    if (preferred)
        preferred->setFocus();
    FormShow();
}

void TfmYesNoDlg::FormShow()
{
    if (!FAutoClose)
        return;
    // The count restarts at each showing, and the countdown text appears only at the first tick.
    FElapsed = 0;
    if (QPushButton* b = buttonForResult(FDefaultResult))
        b->setFocus();
    tmrAutoClose->start();
}

void TfmYesNoDlg::tmrAutoCloseTimer()
{
    ++FElapsed;
    // Runs once a second: with 5 seconds the label shows 4, 3, 2 and 1, and the fifth tick answers
    // with the default result; 1 second or less answers at the first tick.
    if (FElapsed < FAutoCloseSeconds) {
        lblCountdown->setText(QString::fromUtf8("<P align=\"center\">Schließe Fenster automatisch in %1 Sekunden</P>")
                                  .arg(FAutoCloseSeconds - FElapsed));
        return;
    }
    tmrAutoClose->stop();
    done(FDefaultResult);
}

void TfmYesNoDlg::lblMessageAnchorClick(const QString& anchor)
{
    bool ok = false;
    // A link's target must be a number, spaces allowed around it; other targets and a missing
    // opener do nothing.
    int topic = anchor.trimmed().toInt(&ok);
    if (!ok || !helpTopicOpener())
        return;
    try {
        helpTopicOpener()(topic);
    } catch (...) {
        // A help topic that cannot be opened is not worth an error over a message.
        LogCaughtException("opening a help topic");
    }
}

void TfmYesNoDlg::done(int result)
{
    // Since all exits pass here, the countdown cannot fire after the dialog has answered, and a
    // reused dialog starts without one unless SetAutoClose is called again.
    tmrAutoClose->stop();
    FAutoClose = false;
    FElapsed = 0;
    QDialog::done(result);
}

// Closing the window counts as Cancel.
void TfmYesNoDlg::reject() { done(mrCancel); }

void TfmYesNoDlg::keyPressEvent(QKeyEvent* event)
{
    // Both "Nein" and "Abbruch" answer the escape key; the one that is shown does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (btnCancel->isVisibleTo(this))
            done(mrCancel);
        else if (btnNo->isVisibleTo(this))
            done(mrNo);
        // With neither button shown, Escape is consumed and the dialog stays open.
        return;
    }
    QDialog::keyPressEvent(event);
}

MessageRequest TfmYesNoDlg::request() const
{
    MessageRequest r;
    r.source = "TfmYesNoDlg";
    // The icon index decides the message kind; 0 means no icon and gives Custom.
    switch (FIconIndex) {
    case 1:
        r.kind = MessageKind::Warning;
        break;
    case 2:
        r.kind = MessageKind::Information;
        break;
    case 3:
        r.kind = MessageKind::Error;
        break;
    case 4:
        r.kind = MessageKind::Confirmation;
        break;
    default:
        r.kind = MessageKind::Custom;
    }
    r.caption = lblHeader->text();
    r.text = FMessageText.isEmpty() ? lblMessage->text() : FMessageText;
    r.buttons = static_cast<unsigned>(FButtonMask);
    // Captions go out in the same order SetButtonCaptions takes them.
    r.buttonCaptions = {btnYes->text(), btnNo->text(), btnOK->text(), btnCancel->text()};
    r.defaultResult = FDefaultResult;
    // 0 stands for no countdown.
    r.autoCloseSeconds = FAutoClose ? FAutoCloseSeconds : 0;
    // The check box text goes out only when Setup asked for the box.
    if (cbDontShowAgain->isVisibleTo(this))
        r.checkBoxText = cbDontShowAgain->text();
    return r;
}

int TfmYesNoDlg::ShowModal()
{
    // runMessage gets this description and a callable that runs the dialog modally and reads the
    // check box.
    MessageAnswer a = runMessage(request(), [this] {
        int result = exec();
        return MessageAnswer{result, cbDontShowAgain->isChecked()};
    });
    // The answer's result and check state are stored on the dialog so result() and
    // CheckBoxChecked() agree with the returned value; the countdown is then switched off for a
    // later showing.
    cbDontShowAgain->setChecked(a.checkBoxChecked);
    setResult(a.result);
    tmrAutoClose->stop();
    FAutoClose = false;
    return a.result;
}

} // namespace vmq
