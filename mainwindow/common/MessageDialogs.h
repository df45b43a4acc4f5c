#pragma once

#include "mainwindow/common/MessageIdArray.h"

#include <QObject>
#include <QString>

class QWidget;

namespace vmq {

// The window's message dialog family: every message to the user goes through it, and the quiet
// flag silences all of it while the program acts without a user watching. The numbered messages
// the user chose not to see again are kept here; a change of that choice is told upward.
class MessageDialogs : public QObject {
    Q_OBJECT

public:
    // The dialogs are shown over `window`.
    explicit MessageDialogs(QWidget* window);

    // Every area gets this family by reference; the dialogs are virtual so that an area's test
    // records what the user would be told and scripts his answers.
    virtual int ShowMessageDialog(const QString& title, const QString& text, unsigned buttons, int icon);
    virtual void ShowInfoMessage(const QString& text);
    virtual void ShowWarningMessage(const QString& text);
    virtual void ShowErrorMessage(const QString& text);
    virtual int AskQuestion(const QString& text);
    virtual int AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose,
        int seconds, int defaultResult, bool hideCheckBox);
    virtual int InformWithDontShowAgain(const QString& text, int messageId);
    virtual void AskWithButtons(const QString& text, const QString& firstCaption, const QString& secondCaption,
        const QString& cancelCaption, bool& firstChosen, bool& secondChosen, bool& noneChosen, bool autoClose,
        int seconds, int defaultResult);
    // False when the user cancelled (or the program is quiet); `text` then stays as it was.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& text);

    bool Quiet() const { return m_quiet; }
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    MessageIdArray& MessageIDArray() { return FMessageIDArray; }
    // Every numbered message is shown again.
    void btnResetMessageIDArrayClick();

signals:
    // A message was hidden for good (true), or all were shown again (false).
    void messagesHiddenChanged(bool anyHidden);

private:
    QWidget* m_window;
    bool m_quiet = false;
    MessageIdArray FMessageIDArray;
};

} // namespace vmq
