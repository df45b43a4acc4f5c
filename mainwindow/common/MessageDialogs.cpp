/*
 * Shows the window's message boxes and questions through the TfmYesNoDlg form, with a fixed title
 * for each kind. Quiet mode shows nothing and answers mrNone, false or no choice. The user can
 * hide a message that has an id with its check box; this is stored in FMessageIDArray and
 * announced through messagesHiddenChanged, and btnResetMessageIDArrayClick shows all of them
 * again. Every dialog is prepared by setUp, which also turns the (FS) and (FE) markers into colour
 * tags.
 */
#include "mainwindow/common/MessageDialogs.h"

#include "core/TfmYesNoDlg.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

namespace vmq {

namespace {

const char* const kInfoTitle = "Velmorande Quor Info";
const char* const kWarningTitle = "Velmorande Quor Warnung";
const char* const kErrorTitle = "Velmorande Quor Fehler";
const char* const kQuestionTitle = "Velmorande Quor Frage";
const char* const kDontShowAgain = "Diese Nachricht nicht mehr anzeigen";

enum DialogIcon { iconWarning = 1, iconInformation = 2, iconError = 3, iconQuestion = 4 };

QString withFontMarkers(QString text)
{
    // (FS) opens a black FONT tag and (FE) closes it, so a marked part of the message is shown in
    // black.
    text.replace("(FS)", "<FONT color=\"#000000\">");
    text.replace("(FE)", "</FONT>");
    return text;
}

// The yes/no dialog as the family sets it up; the caller adds countdown and check box.
void setUp(TfmYesNoDlg& dialog, const QString& title, const QString& text, const QStringList& captions,
    bool showCheckBox, unsigned buttons, int icon)
{
    dialog.setWindowTitle(title);
    dialog.Setup(title, withFontMarkers(text), captions, showCheckBox, static_cast<int>(buttons), icon);
    // An empty text shows an empty message, not the form's design text.
    if (text.isEmpty())
        dialog.lblMessage->setText(QString());
    dialog.cbDontShowAgain->setText(kDontShowAgain);
}

} // namespace

MessageDialogs::MessageDialogs(QWidget* window) : m_window(window) { }

int MessageDialogs::ShowMessageDialog(const QString& title, const QString& text, unsigned buttons, int icon)
{
    // mrNone matches neither mrYes nor mrNo, so a caller that checks for one of those treats a
    // quiet call as neither.
    if (m_quiet)
        return mrNone;
    TfmYesNoDlg dialog(m_window);
    setUp(dialog, title, text, {}, false, buttons, icon);
    return dialog.ShowModal();
}

void MessageDialogs::ShowInfoMessage(const QString& text)
{
    ShowMessageDialog(kInfoTitle, text, mbOK, iconInformation);
}

void MessageDialogs::ShowWarningMessage(const QString& text)
{
    ShowMessageDialog(kWarningTitle, text, mbOK, iconWarning);
}

void MessageDialogs::ShowErrorMessage(const QString& text)
{
    ShowMessageDialog(kErrorTitle, text, mbOK, iconError);
}

int MessageDialogs::AskQuestion(const QString& text)
{
    return ShowMessageDialog(kQuestionTitle, text, mbYes | mbNo, iconQuestion);
}

int MessageDialogs::AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose,
    int seconds, int defaultResult, bool hideCheckBox)
{
    if (m_quiet)
        return mrNone;
    // A message the user hid returns the caller's resultWhenHidden without showing anything, so
    // the caller goes on as if that answer had been given.
    if (!FMessageIDArray.IsShown(messageId))
        return resultWhenHidden;
    TfmYesNoDlg dialog(m_window);
    // Without autoClose, seconds and defaultResult are ignored.
    if (autoClose) {
        dialog.SetAutoClose(true);
        dialog.SetAutoCloseSeconds(seconds);
        dialog.SetDefaultResult(defaultResult);
    }
    setUp(dialog, kQuestionTitle, text, {}, !hideCheckBox, mbYes | mbNo, iconQuestion);
    const int result = dialog.ShowModal();
    // When the box is hidden, a check is ignored; otherwise a check hides the id for later calls,
    // whichever button was pressed.
    if (!hideCheckBox && dialog.CheckBoxChecked()) {
        FMessageIDArray.Hide(messageId);
        emit messagesHiddenChanged(true);
    }
    return result;
}

int MessageDialogs::InformWithDontShowAgain(const QString& text, int messageId)
{
    if (m_quiet || !FMessageIDArray.IsShown(messageId))
        return mrNone;
    TfmYesNoDlg dialog(m_window);
    setUp(dialog, kInfoTitle, text, {}, true, mbOK, iconInformation);
    const int result = dialog.ShowModal();
    // The id is hidden even though OK was the only choice.
    if (dialog.CheckBoxChecked()) {
        FMessageIDArray.Hide(messageId);
        emit messagesHiddenChanged(true);
    }
    return result;
}

void MessageDialogs::AskWithButtons(const QString& text, const QString& firstCaption, const QString& secondCaption,
    const QString& cancelCaption, bool& firstChosen, bool& secondChosen, bool& noneChosen, bool autoClose,
    int seconds, int defaultResult)
{
    // The outputs are set before anything else, so quiet mode leaves noneChosen true and the other
    // two false.
    firstChosen = false;
    secondChosen = false;
    noneChosen = true;
    if (m_quiet)
        return;
    TfmYesNoDlg dialog(m_window);
    if (autoClose) {
        dialog.SetAutoClose(true);
        dialog.SetAutoCloseSeconds(seconds);
    }
    // The default is the caller's also without a countdown; 0 leaves the dialog's own.
    if (autoClose || defaultResult != mrNone)
        dialog.SetDefaultResult(defaultResult);
    // Only mrYes maps to the first caption and mrNo to the second; any other result, including a
    // countdown default other than these, leaves noneChosen true.
    setUp(dialog, kQuestionTitle, text, { firstCaption, secondCaption, "OK", cancelCaption }, false,
        mbYes | mbNo | mbCancel, iconQuestion);
    const int result = dialog.ShowModal();
    if (result == mrYes) {
        firstChosen = true;
        noneChosen = false;
    } else if (result == mrNo) {
        secondChosen = true;
        noneChosen = false;
    }
}

void MessageDialogs::btnResetMessageIDArrayClick()
{
    // Every hidden message shows again, and listeners learn that none is hidden now.
    FMessageIDArray.ShowAll();
    emit messagesHiddenChanged(false);
}

bool MessageDialogs::InputQuery(const QString& caption, const QString& prompt, QString& text)
{
    if (m_quiet)
        return false;
    QInputDialog box(m_window);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(text);
    // When the dialog is not accepted, text is left unchanged; only acceptance writes the new
    // value back.
    if (execDialog(box) != QDialog::Accepted)
        return false;
    text = box.textValue();
    return true;
}

} // namespace vmq
