#pragma once

#include "platform/DialogSeam.h"

#include <QString>

#include <functional>

namespace vmq {

// The dialog types of the message boxes.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// A message box: the task-dialog form (icon, title "Warning"/"Error"/"Information"/"Confirm" or
// the application's title, the text as content; Abort shown as Close) where the task dialog is
// available, else the plain message dialog with every button. Returns the modal result.
// `buttons` holds MessageButton bits. On version class 7 the text is reflowed into paragraphs.
// `defaultResult`: the button Enter presses (mrNone: the first one).
int MessageBoxEx(const QString& text, TMsgDlgType type, unsigned buttons, int helpContext = 0, int defaultResult = mrNone);
int MessageBoxOk(const QString& text, TMsgDlgType type);
bool AskYesNo(const QString& text, int defaultResult = mrNone);

// A dialog the window opens hands its errors to the window's error box; one that stands alone
// (no box handed over) shows the plain one.
using ErrorBox = std::function<void(const QString&)>;
void ShowErrorThrough(const ErrorBox& windowBox, const QString& text);

// Paragraphs at blank lines; other line breaks with their blanks become one blank.
QString ReflowMessageText(const QString& text);

// Whether the task-dialog form is used (always on this system; tests switch it off).
bool TaskDialogAvailable();
void SetTaskDialogAvailable(bool available);

} // namespace vmq
