#pragma once

// The one road by which the system shows anything modal, so that a test can answer it.
//
// Code that shows a message builds a MessageRequest and calls vmq::runMessage() with a function
// that shows the real box; code that runs a modal form (a QDialog subclass, a QFileDialog built
// by hand) calls vmq::execDialog(dialog) in place of dialog.exec(); a modeless window that a
// test may need to reach (the busy window) is shown with vmq::showWindow(). Never call
// QDialog::exec() or the static QMessageBox/QFileDialog/QInputDialog functions directly.
//
// A test creates a vmq::ScriptedDialogs for its scope: messages are then answered from its
// queue (answer()) or its handler (onMessage()) and recorded (messages()); modal forms are
// shown without a modal loop and handed to the onDialog() handler, which fills the fields and
// returns the result (accepting or rejecting); nothing ever blocks. setShowReal() runs the real
// thing instead, for a test that clicks the real buttons. Without a script on the
// offscreen platform a message or form is not shown, returns 0 and is reported on stderr.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace vmq {

enum class MessageKind { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Buttons of a message, as bits. The first four are the yes/no dialog's button mask.
enum MessageButton : unsigned {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
    mbAll = 128,
    mbNoToAll = 256,
    mbYesToAll = 512,
    mbHelp = 1024,
    mbClose = 2048,
};

// Modal results; 0 means that nothing was shown or chosen.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

struct MessageRequest {
    QString source;              // what shows it: "TfmYesNoDlg", "MessageBoxEx", ...
    MessageKind kind = MessageKind::Information;
    QString caption;
    QString text;
    unsigned buttons = mbOK;     // MessageButton bits
    QStringList buttonCaptions;  // own captions, when the buttons have them
    int defaultResult = mrNone;
    int autoCloseSeconds = 0;    // 0: stays until answered
    QString checkBoxText;        // empty: no check box
};

struct MessageAnswer {
    int result = mrNone;
    bool checkBoxChecked = false;
};

MessageAnswer runMessage(const MessageRequest& request, const std::function<MessageAnswer()>& showReal);
int execDialog(QDialog& dialog);
void showWindow(QWidget& window);

class ScriptedDialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queued answers for the next messages, in order; used before the handler.
    void answer(int result, bool checkBoxChecked = false);
    // Answers messages once the queue is empty; without one they get 0 and count as unanswered.
    void onMessage(std::function<MessageAnswer(const MessageRequest&)> handler);
    // Runs each modal form: fill its fields, return the result. Without one a form gets 0.
    void onDialog(std::function<int(QDialog&)> handler);
    // Sees each modeless window shown through showWindow().
    void onWindow(std::function<void(QWidget&)> handler);
    // Records, but shows the real box or form with its modal loop: for a test that presses
    // the real buttons itself (from a timer), also on the offscreen platform.
    void setShowReal(bool on) { m_showReal = on; }

    const std::vector<MessageRequest>& messages() const { return m_messages; }
    const MessageRequest& lastMessage() const;
    const std::vector<QString>& dialogs() const { return m_dialogs; } // class names, in order
    int unanswered() const { return m_unanswered; }
    void clear();

private:
    friend MessageAnswer runMessage(const MessageRequest&, const std::function<MessageAnswer()>&);
    friend int execDialog(QDialog&);
    friend void showWindow(QWidget&);

    ScriptedDialogs* m_previous = nullptr;
    std::vector<MessageAnswer> m_queue;
    std::function<MessageAnswer(const MessageRequest&)> m_onMessage;
    std::function<int(QDialog&)> m_onDialog;
    std::function<void(QWidget&)> m_onWindow;
    std::vector<MessageRequest> m_messages;
    std::vector<QString> m_dialogs;
    int m_unanswered = 0;
    bool m_showReal = false;
};

} // namespace vmq
