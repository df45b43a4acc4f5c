// The main window's message dialogs: every message to the user goes through this family, and
// the quiet flag silences all of it while the program acts without a user watching.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/options/OptionsPage.h"

#include "core/TfmYesNoDlg.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

namespace {

const char* const kInfoTitle = "Velmorande Quor Info";
const char* const kWarningTitle = "Velmorande Quor Warnung";
const char* const kErrorTitle = "Velmorande Quor Fehler";
const char* const kQuestionTitle = "Velmorande Quor Frage";
const char* const kDontShowAgain = "Diese Nachricht nicht mehr anzeigen";

enum DialogIcon { iconWarning = 1, iconInformation = 2, iconError = 3, iconQuestion = 4 };

QString withFontMarkers(QString text)
{
    text.replace("(FS)", "<FONT color=\"#000000\">");
    text.replace("(FE)", "</FONT>");
    return text;
}

// The yes/no dialog as the family sets it up; the caller adds countdown and check box.
void setUp(vmq::TfmYesNoDlg& dialog, const QString& title, const QString& text, const QStringList& captions,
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

int Tfmmain::ShowMessageDialog(const QString& title, const QString& text, unsigned buttons, int icon)
{
    if (FQuiet)
        return vmq::mrNone;
    vmq::TfmYesNoDlg dialog(this);
    setUp(dialog, title, text, {}, false, buttons, icon);
    return dialog.ShowModal();
}

void Tfmmain::ShowInfoMessage(const QString& text)
{
    ShowMessageDialog(kInfoTitle, text, vmq::mbOK, iconInformation);
}

void Tfmmain::ShowWarningMessage(const QString& text)
{
    ShowMessageDialog(kWarningTitle, text, vmq::mbOK, iconWarning);
}

void Tfmmain::ShowErrorMessage(const QString& text)
{
    ShowMessageDialog(kErrorTitle, text, vmq::mbOK, iconError);
}

int Tfmmain::AskQuestion(const QString& text)
{
    return ShowMessageDialog(kQuestionTitle, text, vmq::mbYes | vmq::mbNo, iconQuestion);
}

int Tfmmain::AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose,
    int seconds, int defaultResult, bool hideCheckBox)
{
    if (FQuiet)
        return vmq::mrNone;
    if (!FMessageIDArray.IsShown(messageId))
        return resultWhenHidden;
    vmq::TfmYesNoDlg dialog(this);
    if (autoClose) {
        dialog.SetAutoClose(true);
        dialog.SetAutoCloseSeconds(seconds);
        dialog.SetDefaultResult(defaultResult);
    }
    setUp(dialog, kQuestionTitle, text, {}, !hideCheckBox, vmq::mbYes | vmq::mbNo, iconQuestion);
    const int result = dialog.ShowModal();
    if (!hideCheckBox && dialog.CheckBoxChecked()) {
        FMessageIDArray.Hide(messageId);
        m_options->SetMessagesHidden(true);
    }
    return result;
}

int Tfmmain::InformWithDontShowAgain(const QString& text, int messageId)
{
    if (FQuiet || !FMessageIDArray.IsShown(messageId))
        return vmq::mrNone;
    vmq::TfmYesNoDlg dialog(this);
    setUp(dialog, kInfoTitle, text, {}, true, vmq::mbOK, iconInformation);
    const int result = dialog.ShowModal();
    if (dialog.CheckBoxChecked()) {
        FMessageIDArray.Hide(messageId);
        m_options->SetMessagesHidden(true);
    }
    return result;
}

void Tfmmain::AskWithButtons(const QString& text, const QString& firstCaption, const QString& secondCaption,
    const QString& cancelCaption, bool& firstChosen, bool& secondChosen, bool& noneChosen, bool autoClose,
    int seconds, int defaultResult)
{
    firstChosen = false;
    secondChosen = false;
    noneChosen = true;
    if (FQuiet)
        return;
    vmq::TfmYesNoDlg dialog(this);
    if (autoClose) {
        dialog.SetAutoClose(true);
        dialog.SetAutoCloseSeconds(seconds);
        dialog.SetDefaultResult(defaultResult);
    }
    setUp(dialog, kQuestionTitle, text, { firstCaption, secondCaption, "OK", cancelCaption }, false,
        vmq::mbYes | vmq::mbNo | vmq::mbCancel, iconQuestion);
    const int result = dialog.ShowModal();
    if (result == vmq::mrYes) {
        firstChosen = true;
        noneChosen = false;
    } else if (result == vmq::mrNo) {
        secondChosen = true;
        noneChosen = false;
    }
}

void Tfmmain::btnResetMessageIDArrayClick()
{
    FMessageIDArray.ShowAll();
    m_options->SetMessagesHidden(false);
}

bool Tfmmain::InputQuery(const QString& caption, const QString& prompt, QString& text)
{
    if (FQuiet)
        return false;
    QInputDialog box(this);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(text);
    if (vmq::execDialog(box) != QDialog::Accepted)
        return false;
    text = box.textValue();
    return true;
}
