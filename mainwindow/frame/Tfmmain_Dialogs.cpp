// The window's message dialogs, said through its MessageDialogs.

#include "mainwindow/frame/Tfmmain.h"

// Every dialog passes straight through to m_messages, so answers and remembered choices are those
// of the one MessageDialogs that all areas share; m_messages must exist before any call.
int Tfmmain::ShowMessageDialog(const QString& title, const QString& text, unsigned buttons, int icon)
{
    return m_messages->ShowMessageDialog(title, text, buttons, icon);
}
void Tfmmain::ShowInfoMessage(const QString& text) { m_messages->ShowInfoMessage(text); }
void Tfmmain::ShowWarningMessage(const QString& text) { m_messages->ShowWarningMessage(text); }
void Tfmmain::ShowErrorMessage(const QString& text) { m_messages->ShowErrorMessage(text); }
int Tfmmain::AskQuestion(const QString& text) { return m_messages->AskQuestion(text); }
// All seven arguments are handed on unchanged and in order; the dialog's result is returned as is.
int Tfmmain::AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose,
    int seconds, int defaultResult, bool hideCheckBox)
{
    return m_messages->AskWithDontShowAgain(text, messageId, resultWhenHidden, autoClose, seconds, defaultResult,
        hideCheckBox);
}
int Tfmmain::InformWithDontShowAgain(const QString& text, int messageId)
{
    return m_messages->InformWithDontShowAgain(text, messageId);
}
// The answer comes back only through the three bool references; nothing is returned.
void Tfmmain::AskWithButtons(const QString& text, const QString& firstCaption, const QString& secondCaption,
    const QString& cancelCaption, bool& firstChosen, bool& secondChosen, bool& noneChosen, bool autoClose,
    int seconds, int defaultResult)
{
    m_messages->AskWithButtons(text, firstCaption, secondCaption, cancelCaption, firstChosen, secondChosen,
        noneChosen, autoClose, seconds, defaultResult);
}
void Tfmmain::btnResetMessageIDArrayClick() { m_messages->btnResetMessageIDArrayClick(); }
// text goes in by reference and may come back changed by the dialog; the bool is the dialog's own
// result.
bool Tfmmain::InputQuery(const QString& caption, const QString& prompt, QString& text)
{
    return m_messages->InputQuery(caption, prompt, text);
}
