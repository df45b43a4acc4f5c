#pragma once

#include "platform/DialogSeam.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QScrollArea;
class QPushButton;
class QTimer;

namespace vmq {

// The configurable yes/no dialog: a header, an HTML message, an icon, up to four buttons
// ("&Ja" 6, "&Nein" 7, "&OK" 1, "&Abbruch" 2), an optional "do not show again" box and an
// optional countdown that closes it with a default result. Show it with ShowModal(), which goes
// through the dialog seam (tests script the answer and read what was shown).
class TfmYesNoDlg : public QDialog {
    Q_OBJECT
public:
    enum ButtonMask { bmYes = 1, bmNo = 2, bmOK = 4, bmCancel = 8 };
    static constexpr int kButtonWidth = 100;
    static constexpr int kButtonGap = 4;
    static constexpr int kCancelDesignLeft = 572;

    explicit TfmYesNoDlg(QWidget* parent = nullptr);

    void Setup(const QString& header, const QString& message, const QStringList& buttonCaptions, bool showCheckBox,
               int buttonMask, int iconIndex);
    void SetButtons(int mask);
    void SetButtonCaptions(const QStringList& captions);
    void SetIcon(int index);
    void SetAutoClose(bool on);
    void SetAutoCloseSeconds(int seconds);
    void SetDefaultResult(int result);

    // Runs the dialog modally (through the seam) and returns the modal result.
    int ShowModal();

    // Where a click on a numbered anchor of the message goes (the help system sets it).
    static void SetHelpTopicOpener(std::function<void(int)> opener);

    // Event handlers, public so that tests drive them without a running timer.
    void FormShow();
    void tmrAutoCloseTimer();
    void lblMessageAnchorClick(const QString& anchor);

    bool AutoClose() const { return FAutoClose; }
    int AutoCloseSeconds() const { return FAutoCloseSeconds; }
    int DefaultResult() const { return FDefaultResult; }
    int ButtonMask() const { return FButtonMask; }
    int IconIndex() const { return FIconIndex; }
    int ElapsedSeconds() const { return FElapsed; }
    bool CheckBoxChecked() const;
    void SetCheckBoxChecked(bool checked);

    QLabel* lblHeader;
    QLabel* lblCountdown;
    QLabel* imgIcon;
    QLabel* lblMessage;
    QScrollArea* scrMessage;
    QCheckBox* cbDontShowAgain;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTimer* tmrAutoClose;

    // The message as the label shows it: line breaks kept.
    static QString MessageHtml(const QString& text);
    // The form's height follows the message, up to a maximum beyond which the message scrolls.
    void FitToText();
    // The button Enter presses: the default result's, else the first one shown.
    QPushButton* DefaultButton() const;

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* buttonForResult(int result) const;
    MessageRequest request() const;

    QList<QIcon> FIcons;
    bool FAutoClose = false;
    int FAutoCloseSeconds = 30;
    int FDefaultResult = mrNo;
    int FButtonMask = 0;
    int FIconIndex = 0;
    int FElapsed = 0;
    int FButtonTop = 426;
    QString FMessageText; // as given, for the record of what was asked
};

} // namespace vmq
