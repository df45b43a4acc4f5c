#pragma once

#include "mainwindow/common/MessageDialogs.h"
#include "platform/DialogSeam.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace vmqtest {

// The window's message dialogs without a window: every message is recorded as one line
// ("info: ", "warning: ", "error: ", "question: ", "<title>: " for a dialog of its own,
// "inform <id>: ", "ask <id>: ", "buttons: ", "input: caption|prompt|text"), and the user's
// answers come from a script. The quiet flag silences it as it silences the real family.
class RecordingMessages : public vmq::MessageDialogs {
public:
    // `alsoInto`: a test's own list that keeps the messages in order with its other calls;
    // `answer`: what the user answers every question.
    explicit RecordingMessages(QStringList* alsoInto = nullptr, int answer = vmq::mrNo)
        : vmq::MessageDialogs(nullptr), answer(answer), m_alsoInto(alsoInto)
    {
    }

    QStringList told;
    // Also called with each line, for a test that keeps its calls in a list of its own kind.
    std::function<void(const QString& line)> onTold;
    // Answers of the questions (AskQuestion, a dialog of its own, AskWithDontShowAgain) in turn;
    // when none is left, `answer`.
    std::deque<int> answers;
    int answer;
    // The text the user types into an input query; nothing: he cancels.
    std::optional<QString> typed;
    // AskWithButtons: 1 the first button, 2 the second, 0 none.
    int buttonChosen = 0;
    // The countdown of the last question that closes itself; 0: it waits for the user.
    int lastSeconds = 0;

    // The texts told as one kind ("info", "warning", "error", "question"), in order.
    QStringList of(const QString& kind) const
    {
        QStringList texts;
        for (const QString& line : told)
            if (line.startsWith(kind + ": "))
                texts << line.mid(kind.size() + 2);
        return texts;
    }
    QStringList infos() const { return of("info"); }
    QStringList errors() const { return of("error"); }

    int ShowMessageDialog(const QString& title, const QString& text, unsigned, int) override
    {
        return record(title + ": " + text) ? nextAnswer() : vmq::mrNone;
    }
    void ShowInfoMessage(const QString& text) override { record("info: " + text); }
    void ShowWarningMessage(const QString& text) override { record("warning: " + text); }
    void ShowErrorMessage(const QString& text) override { record("error: " + text); }
    int AskQuestion(const QString& text) override { return record("question: " + text) ? nextAnswer() : vmq::mrNone; }
    int AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose, int seconds, int,
        bool) override
    {
        lastSeconds = autoClose ? seconds : 0;
        if (!MessageIDArray().IsShown(messageId))
            return resultWhenHidden;
        return record(QString("ask %1: %2").arg(messageId).arg(text)) ? nextAnswer() : vmq::mrNone;
    }
    int InformWithDontShowAgain(const QString& text, int messageId) override
    {
        if (!MessageIDArray().IsShown(messageId))
            return vmq::mrNone;
        return record(QString("inform %1: %2").arg(messageId).arg(text)) ? vmq::mrOk : vmq::mrNone;
    }
    void AskWithButtons(const QString& text, const QString&, const QString&, const QString&, bool& firstChosen,
        bool& secondChosen, bool& noneChosen, bool autoClose, int seconds, int) override
    {
        lastSeconds = autoClose ? seconds : 0;
        const int chosen = record("buttons: " + text) ? buttonChosen : 0;
        firstChosen = chosen == 1;
        secondChosen = chosen == 2;
        noneChosen = chosen == 0;
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& text) override
    {
        if (!record("input: " + caption + "|" + prompt + "|" + text) || !typed)
            return false;
        text = *typed;
        return true;
    }

private:
    QStringList* m_alsoInto;
    // False while quiet: nothing is shown, so nothing is recorded.
    bool record(const QString& line)
    {
        if (Quiet())
            return false;
        told << line;
        if (m_alsoInto)
            *m_alsoInto << line;
        if (onTold)
            onTold(line);
        return true;
    }
    int nextAnswer()
    {
        if (answers.empty())
            return answer;
        const int next = answers.front();
        answers.pop_front();
        return next;
    }
};

} // namespace vmqtest
