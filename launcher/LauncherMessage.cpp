/*
 * Shows the launcher's message boxes. LauncherMessage fills a MessageRequest, caption defaulting
 * to the launcher title, and hands it to runMessage with a lambda that builds a QMessageBox, runs
 * it and maps the pressed button to a modal result.
 */
#include "launcher/LauncherMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace vmq {

QString LauncherTitle() { return QStringLiteral("Velmorande Quor Vagant"); }

void NameLauncherApplication()
{
    // No display name: the window system would append it to every caption, and each window
    // names itself ("Passwort eingeben", the main window "Velmorande Quor Vagant").
    QApplication::setApplicationName(QStringLiteral("VMQuorVagant"));
}

int LauncherMessage(const QString& text, MessageKind kind, unsigned buttons, const QString& caption)
{
    MessageRequest request;
    request.source = QStringLiteral("LauncherMessage");
    request.kind = kind;
    // An empty caption means the launcher's title.
    request.caption = caption.isEmpty() ? LauncherTitle() : caption;
    request.text = text;
    request.buttons = buttons;
    // The answer's result field is what LauncherMessage returns.
    return runMessage(request, [&]() {
        QMessageBox box;
        box.setWindowTitle(request.caption);
        // Messages name files and folders: text, never markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        // Confirmation gets a question icon; any other kind besides Error and Warning gets an
        // information icon.
        box.setIcon(kind == MessageKind::Error         ? QMessageBox::Critical
                        : kind == MessageKind::Warning ? QMessageBox::Warning
                        : kind == MessageKind::Confirmation ? QMessageBox::Question
                                                            : QMessageBox::Information);
        QMessageBox::StandardButtons standard;
        // buttons is a bit set; each mb flag adds its standard button, so mbYes | mbNo gives a
        // Yes/No box.
        if (buttons & mbYes) standard |= QMessageBox::Yes;
        if (buttons & mbNo) standard |= QMessageBox::No;
        if (buttons & mbOK) standard |= QMessageBox::Ok;
        if (buttons & mbCancel) standard |= QMessageBox::Cancel;
        box.setStandardButtons(standard);
        // Keeps the box above other windows.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        switch (box.exec()) {
        case QMessageBox::Yes: return MessageAnswer { mrYes, false };
        case QMessageBox::No: return MessageAnswer { mrNo, false };
        case QMessageBox::Ok: return MessageAnswer { mrOk, false };
        case QMessageBox::Cancel: return MessageAnswer { mrCancel, false };
        // Any other exec value, e.g. from a button not listed here, maps to mrNone.
        default: return MessageAnswer { mrNone, false };
        }
    }).result;
}

} // namespace vmq
