#include "launcher/LauncherPasswordDlg.h"

#include "core/TextHelpers.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmKeyDisk.h"
#include "launcher/VagantSession.h"
#include "platform/DialogSeam.h"

#include <QLabel>
#include <QLayout>

namespace vmq {

namespace {

// The launcher's form of the password dialog: hint line only, its own caption, no card or
// token, no dictionary.
void makeLauncherVariant(TPasswordDlg& dialog, const QString& prompt)
{
    dialog.SetSmartCardVisible(false);
    dialog.SetTokenVisible(false);
    dialog.SetKeyFileEnabled(true);
    dialog.SetDictionaryTest([](std::string_view) { return 0; });
    dialog.SetFocusOnShow(false);
    dialog.SetWholePassword(true); // the launcher cuts a drive password itself
    dialog.SetWipedEditEndsEmpty(true);
    if (!prompt.isEmpty())
        dialog.SetPrompt(prompt);
    // The prompt names a file, and a file name is text, whatever it holds.
    if (QLabel* hint = dialog.findChild<QLabel*>(QStringLiteral("lblHint")))
        hint->setText(QStringLiteral("<P align=\"center\"><BLINK>%1</BLINK></P>").arg(prompt.toHtmlEscaped()));
    dialog.setWindowTitle(QStringLiteral("Passwort eingeben"));
    // No minimising or maximising: Qt names the allowed functions to the window manager only
    // with the close button (which cancels), and a dialog of fixed size is not maximised.
    dialog.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                          | Qt::WindowCloseButtonHint);
    if (QLayout* layout = dialog.layout()) {
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->activate(); // before the window exists: its manager decides the buttons then
    }
}

// The password of a protected key file, asked with the same variant.
bool askKeyFilePassword(QWidget* parent, const QString& caption, SecureString& password)
{
    TPasswordDlg dialog(parent);
    makeLauncherVariant(dialog, caption);
    dialog.SetKeySources(TPasswordKeySources {});
    execDialog(dialog);
    if (dialog.Cancelled()) {
        dialog.WipeAll();
        return false;
    }
    password = dialog.ReadPassword();
    dialog.WipeAll();
    return true;
}

} // namespace

bool RunLauncherPasswordDialog(VagantSession& session, QWidget* parent, const QString& prompt, SecureString& typed)
{
    typed.wipe();
    TPasswordDlg dialog(parent);
    makeLauncherVariant(dialog, prompt);
    TPasswordKeySources sources;
    sources.ReadKeyFile = [&session](QWidget* owner, const QString&) {
        TfmKeyDisk form(owner);
        form.SetKeyDiskMode(2); // reading only: the launcher never makes key files
        form.SetOpenDialogTitle(QString::fromUtf8("Schlüsseldatei laden"));
        // The launcher's help is its notes document.
        form.OnHelp = [&session](int) { (void)session.ShowHelpDocument(); };
        form.SetKeyReceiver([&session](SecureString key, const QString& keyFile) {
            session.SetKeyFromKeyFile(key, keyFile.toStdString());
            key.wipe();
        });
        form.SetExistingPasswordPrompt([owner](const QString& caption, SecureString& password) {
            return askKeyFilePassword(owner, caption, password);
        });
        execDialog(form);
        SecureString key = form.GetKeyString();
        form.WipeKeyDisk();
        return key;
    };
    dialog.SetKeySources(std::move(sources));
    execDialog(dialog);
    const bool cancelled = dialog.Cancelled();
    if (!cancelled && !dialog.IsKeyFileKey())
        typed = dialog.ReadPassword();
    dialog.WipeAll();
    return !cancelled;
}

} // namespace vmq
