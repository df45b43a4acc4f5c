/*
 * Shows modal Qt message boxes for the mb button bits and mr result codes. MessageBoxEx fills a
 * MessageRequest and picks one of two button tables by the process-wide task-dialog flag. It then
 * hands runMessage the request and a callback that shows the box, and showBox maps the clicked
 * button back to its result code. The smaller helpers go through MessageBoxEx, except
 * ShowErrorThrough when it is given a window callback.
 */
#include "core/MessageBoxes.h"

#include "core/WindowsVersion.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <utility>
#include <vector>

namespace vmq {

namespace {

// Set by SetTaskDialogAvailable. While it is true, MessageBoxEx offers only the reduced
// task-dialog buttons.
bool g_taskDialog = true;

// Links a request button bit to the Qt button to add and to the result code returned when that
// button is clicked.
struct ButtonMap {
    unsigned bit;
    QMessageBox::StandardButton qt;
    int result;
};

// Task-dialog buttons: Abort is shown as Close, the rest of its kind are not offered.
const std::vector<ButtonMap> kTaskButtons = {
    {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbClose, QMessageBox::Close, mrClose}, {mbRetry, QMessageBox::Retry, mrRetry},
};

const std::vector<ButtonMap> kDialogButtons = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::NoButton, mrAll}, // no standard button: a captioned one
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrHelp},
    {mbClose, QMessageBox::Close, mrClose},
};

QMessageBox::Icon iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// The message types' resource titles, as a German system has them.
QString titleOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return "Warnung";
    case mtError:
        return "Fehler";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Bestätigen";
    default:
        return QApplication::applicationDisplayName();
    }
}

int showBox(const MessageRequest& r, TMsgDlgType type, const std::vector<ButtonMap>& map)
{
    QMessageBox box(iconOf(type), r.caption, r.text, QMessageBox::NoButton, QApplication::activeWindow());
    // Plain text, so markup-like characters in a message are shown as typed.
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QAbstractButton*, int>> added;
    // Buttons are added in table order for each bit set in the request. The "All" entry has no
    // standard Qt button, so it becomes a button captioned "&Alle" with the accept role.
    for (const ButtonMap& m : map)
        if (r.buttons & m.bit)
            added.emplace_back(m.qt == QMessageBox::NoButton
                                   ? static_cast<QAbstractButton*>(box.addButton("&Alle", QMessageBox::AcceptRole))
                                   : box.addButton(m.qt),
                               m.result);
    // The default is the added button whose result equals defaultResult, and only a push button
    // can be made the default.
    for (const auto& [button, result] : added)
        if (result == r.defaultResult)
            if (auto* push = qobject_cast<QPushButton*>(button))
                box.setDefaultButton(push);
    box.exec();
    for (const auto& [button, result] : added)
        if (box.clickedButton() == button)
            return result;
    // A click on none of the added buttons answers mrCancel.
    return mrCancel;
}

} // namespace

bool TaskDialogAvailable() { return g_taskDialog; }
void SetTaskDialogAvailable(bool available) { g_taskDialog = available; }

QString ReflowMessageText(const QString& text)
{
    QString t = text;
    t.replace("\r\n", "\n").replace('\r', '\n');
    // Example: "one\r\ntwo\r\n\r\nthree" becomes "one\ntwo\n\nthree", which splits into "one\ntwo"
    // and "three". The inner break turns into a space, and the joined result is "one
    // two\r\n\r\nthree".
    const QStringList paragraphs = t.split(QRegularExpression("\n[ \t]*\n[\n \t]*"));
    QStringList out;
    for (QString p : paragraphs) {
        p.replace(QRegularExpression("[ \t]*\n[ \t]*"), " ");
        out << p;
    }
    return out.join("\r\n\r\n");
}

int MessageBoxEx(const QString& text, TMsgDlgType type, unsigned buttons, int helpContext, int defaultResult)
{
    (void)helpContext; // the help system has no context numbers here
    MessageRequest r;
    r.defaultResult = defaultResult;
    r.kind = static_cast<MessageKind>(type);
    // The text is reflowed only when WindowsVersionClass returns 7.
    r.text = WindowsVersionClass() == 7 ? ReflowMessageText(text) : text;
    r.caption = titleOf(type);
    const bool task = TaskDialogAvailable();
    if (task) {
        r.source = "TaskDialog";
        // For the task dialog, Yes, No, OK, Cancel and Retry pass through and Abort becomes Close.
        // For example, mbAbort|mbRetry|mbIgnore gives Close and Retry.
        unsigned mapped = buttons & (mbYes | mbNo | mbOK | mbCancel | mbRetry);
        if (buttons & mbAbort)
            mapped |= mbClose;
        r.buttons = mapped;
    } else {
        r.source = "MessageDlg";
        r.buttons = buttons;
    }
    // r is captured by reference, so the callback shows the request as filled above. The result
    // field of runMessage's answer is returned.
    return runMessage(r, [&] { return MessageAnswer{showBox(r, type, task ? kTaskButtons : kDialogButtons), false}; })
        .result;
}

int MessageBoxOk(const QString& text, TMsgDlgType type) { return MessageBoxEx(text, type, mbOK, 0); }

bool AskYesNo(const QString& text, int defaultResult)
{
    return MessageBoxEx(text, mtConfirmation, mbYes | mbNo, 0, defaultResult) == mrYes;
}

// Uses the window's own error display when one is given, else a standalone error box with an OK
// button.
void ShowErrorThrough(const ErrorBox& windowBox, const QString& text)
{
    if (windowBox)
        windowBox(text);
    else
        MessageBoxOk(text, mtError);
}

} // namespace vmq
