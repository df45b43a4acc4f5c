#include "platform/DialogSeam.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>

namespace vmq {

namespace {

ScriptedDialogs* g_script = nullptr;

// Nobody can press a button on the offscreen platform: a modal loop there would never end.
bool nobodyToAnswer() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// A completer's list is a window of its own: left open, it would float over what follows the
// dialog and swallow the first click there.
int closingPopups(QDialog& dialog, int result)
{
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (QAbstractItemView* popup = completer->popup(); popup && popup->isVisible())
            popup->hide();
    return result;
}

} // namespace

ScriptedDialogs::ScriptedDialogs()
    : m_previous(g_script)
{
    g_script = this;
}

ScriptedDialogs::~ScriptedDialogs() { g_script = m_previous; }

void ScriptedDialogs::answer(int result, bool checkBoxChecked) { m_queue.push_back({result, checkBoxChecked}); }

void ScriptedDialogs::onMessage(std::function<MessageAnswer(const MessageRequest&)> handler)
{
    m_onMessage = std::move(handler);
}

void ScriptedDialogs::onDialog(std::function<int(QDialog&)> handler) { m_onDialog = std::move(handler); }

void ScriptedDialogs::onWindow(std::function<void(QWidget&)> handler) { m_onWindow = std::move(handler); }

const MessageRequest& ScriptedDialogs::lastMessage() const
{
    static const MessageRequest none;
    return m_messages.empty() ? none : m_messages.back();
}

void ScriptedDialogs::clear()
{
    m_queue.clear();
    m_messages.clear();
    m_dialogs.clear();
    m_unanswered = 0;
}

MessageAnswer runMessage(const MessageRequest& request, const std::function<MessageAnswer()>& showReal)
{
    if (ScriptedDialogs* s = g_script) {
        s->m_messages.push_back(request);
        if (s->m_showReal)
            return showReal();
        if (!s->m_queue.empty()) {
            MessageAnswer a = s->m_queue.front();
            s->m_queue.erase(s->m_queue.begin());
            return a;
        }
        if (s->m_onMessage)
            return s->m_onMessage(request);
        ++s->m_unanswered;
        return MessageAnswer{};
    }
    if (nobodyToAnswer()) {
        // The text may hold what the user typed (the keyboard's entry box), so it is never printed.
        std::fprintf(stderr, "unanswered message (%s): %s\n", qPrintable(request.source),
                     qPrintable(request.caption));
        return MessageAnswer{};
    }
    return showReal();
}

int execDialog(QDialog& dialog)
{
    if (ScriptedDialogs* s = g_script) {
        s->m_dialogs.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        if (s->m_showReal)
            return closingPopups(dialog, dialog.exec());
        if (!s->m_onDialog) {
            ++s->m_unanswered;
            dialog.setResult(QDialog::Rejected);
            return QDialog::Rejected;
        }
        // Shown, so that the form's own show handling runs, but without a modal loop.
        dialog.show();
        int result = s->m_onDialog(dialog);
        if (dialog.isVisible())
            dialog.hide();
        dialog.setResult(result);
        return closingPopups(dialog, result);
    }
    if (nobodyToAnswer()) {
        std::fprintf(stderr, "unanswered dialog: %s\n", dialog.metaObject()->className());
        return QDialog::Rejected;
    }
    return closingPopups(dialog, dialog.exec());
}

void showWindow(QWidget& window)
{
    window.show();
    if (ScriptedDialogs* s = g_script)
        if (s->m_onWindow)
            s->m_onWindow(window);
}

} // namespace vmq
