/*
 * Runs the window's key dialogs and owns the key material they fill. GetPassword builds a Dialogs
 * adapter and a KeyPrompter on each call. The prompter calls back through the adapter into the
 * dialog methods here, which leave the key either in the returned result or in the material
 * through SetCachedPassword. Card and token sources are optional and are set later through
 * SetKeySources; each use checks them for null first. Every dialog is wiped after it closes.
 */
#include "mainwindow/keys/KeyArea.h"

#include "credentials/PasswordDlg.h"
#include "credentials/TfmKeyDisk.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/keys/AutoKeyFile.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/keys/KeySource.h"
#include "mainwindow/services/ProgramSettings.h"
#include "platform/DialogSeam.h"

namespace vmq {

// The key dialogs as GetPassword consults them.
class KeyArea::Dialogs : public KeyDialogs {
public:
    // Holds only a reference, so it must not outlive its KeyArea; GetPassword ensures this by
    // keeping the adapter on its own stack.
    explicit Dialogs(KeyArea& area) : a(area) { }

    bool NewPasswordDialog(const std::string& prompt, SecureString& password) override
    {
        return a.ShowNewPasswordDialog(QString::fromStdString(prompt), password);
    }
    PasswordDialogResult PasswordDialog(const std::string& prompt) override
    {
        return a.ShowPasswordDialog(QString::fromStdString(prompt));
    }
    bool GetCardKey(bool opening) override { return a.GetCardKey(opening); }
    bool GetTokenKey(int mode) override { return a.GetTokenKey(mode); }
    bool FirstSmartCard() override { return a.m_options.VelmorandeCard; }
    // While a token insertion opens favourites, the key comes from the token, not the card.
    bool CardSupportOn() override { return a.CardSupport() && !a.m_tokenOpening; }
    bool TokenPresent() override { return a.TokenSupport(); }
    void SuppressKeyRecording() override { a.m_session.SuppressRecentKeys(); }
    void ClearRecentKeys() override { a.ClearRecentKeys(); }
    void RefuseNewPassword() override { a.m_messages.ShowErrorMessage(QStringLiteral("Kein gültiges Passwort!!!")); }

private:
    KeyArea& a;
};

KeyArea::KeyArea(const ProgramOptions& options, MessageDialogs& messages, QWidget* dialogParent)
    : m_options(options)
    , m_messages(messages)
    , m_dialogParent(dialogParent)
{
}

KeyArea::~KeyArea() = default;

// Either source may be null; CardSupport and TokenSupport then report false, and no read is tried.
void KeyArea::SetKeySources(KeySource* card, KeySource* token)
{
    m_card = card;
    m_token = token;
}

void KeyArea::SetCachedPassword(std::string_view key, const std::string& keyFile)
{
    m_material.SetCachedPassword(key, keyFile);
}

void KeyArea::ClearCurrentKey()
{
    m_material.ClearCurrentKey();
}

bool KeyArea::ReadKeyFileForDrive(const std::string& path)
{
    return vmq::ReadKeyFileForDrive(m_material, path);
}

bool KeyArea::GetPassword(int kind, bool retry, const QString& prompt)
{
    Dialogs dialogs(*this);
    KeyPrompter prompter(m_material, dialogs);
    return prompter.GetPassword(kind, retry, prompt.toStdString());
}

KeyDialogs::PasswordDialogResult KeyArea::ShowPasswordDialog(const QString& prompt)
{
    KeyDialogs::PasswordDialogResult result;
    TPasswordDlg dialog(m_dialogParent);
    dialog.SetPrompt(prompt);
    dialog.SetKeyFileEnabled(true);
    dialog.SetKeyFileFolder(m_options.KeyDiskPath);
    const bool cardSupport = CardSupport();
    dialog.SetSmartCardVisible(cardSupport);
    const bool tokenSupport = TokenSupport();
    dialog.SetTokenVisible(tokenSupport);
    // Each visible source is handed the dialog before the dialog runs.
    if (tokenSupport)
        m_token->HandToPasswordDialog(dialog);
    if (cardSupport)
        m_card->HandToPasswordDialog(dialog);
    execDialog(dialog);
    result.cancelled = dialog.Cancelled();
    if (!result.cancelled) {
        SecureString secret = dialog.ReadPassword();
        // A key taken from a key file goes straight into the cached key, and result.password stays
        // empty; only a typed password goes back to the caller.
        if (dialog.IsKeyFileKey())
            SetCachedPassword(secret.view(), std::string());
        else
            result.password = std::move(secret);
        // The PIN is read only when the card part was shown.
        if (cardSupport)
            result.pin = dialog.GetCardPin();
    }
    dialog.WipeAll();
    return result;
}

bool KeyArea::CardSupport() const { return m_card && m_card->Support(); }

bool KeyArea::TokenSupport() const { return m_token && m_token->Support(); }

// The flag becomes the source's mode: 1 to read an existing key, 0 otherwise.
bool KeyArea::GetCardKey(bool readExisting) { return m_card && m_card->ReadKey(readExisting ? 1 : 0); }

bool KeyArea::GetTokenKey(int mode) { return m_token && m_token->ReadKey(mode); }

bool KeyArea::GetKeyDisk(bool readExisting)
{
    // The key-file dialog hands its key over through SetCachedPassword, with its file.
    m_material.keyFromKeyFile = false;
    TfmKeyDisk form(m_dialogParent);
    form.setWindowTitle("Schlüsseldatei");
    // Reading keeps the toggle to make a new key file instead.
    form.SetKeyDiskMode(readExisting ? 1 : 0);
    form.SetKeyFileFolder(m_options.KeyDiskPath);
    form.SetNewPasswordPrompt(
        [this](const QString& caption, SecureString& password) { return RunNewPasswordDialog(caption, password); });
    form.SetKeyReceiver([this](SecureString key, const QString& file) {
        SetCachedPassword(key.view(), file.toStdString());
        key.wipe();
    });
    // A key file made anew replaces nothing before the caller has the key in use.
    m_material.setPendingKeyFile(KeyFileReplacement());
    execDialog(form);
    // The form's replacement is kept only when a key came through the receiver; otherwise the
    // pending key file cleared above stays empty.
    if (m_material.keyFromKeyFile)
        m_material.setPendingKeyFile(form.TakeReplacement());
    form.WipeKeyDisk();
    return m_material.keyFromKeyFile;
}

bool KeyArea::ShowNewPasswordDialog(const QString& prompt, SecureString& password)
{
    // An accepted dialog with an empty password still counts as refused.
    return RunNewPasswordDialog(prompt, password) && !password.empty();
}

bool KeyArea::AskWholePassword(const QString& title, const QString& prompt, SecureString& password)
{
    TPasswordDlg dialog(m_dialogParent);
    // An empty title keeps the dialog's own.
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.SetPrompt(prompt);
    dialog.SetKeyFileEnabled(false);
    dialog.SetSmartCardVisible(false);
    dialog.SetTokenVisible(false);
    // As the new-password dialog took it, however long.
    dialog.SetWholePassword(true);
    execDialog(dialog);
    const bool given = !dialog.Cancelled();
    if (given)
        password = dialog.ReadPassword();
    // Wiped on both paths, after the password was copied out.
    dialog.WipeAll();
    return given;
}

bool KeyArea::RunNewPasswordDialog(const QString& prompt, SecureString& password)
{
    TfmNewPwd dialog(m_dialogParent);
    if (!prompt.isEmpty())
        dialog.SetCaption(prompt);
    execDialog(dialog);
    const bool taken = !dialog.Cancelled();
    if (taken) {
        password = dialog.ReadPassword();
        int extra = 0;
        dialog.GetExtraResult(extra);
    }
    dialog.WipeAll();
    return taken;
}

int KeyArea::CheckPasswordInDictionary(const QString& password)
{
    // The password reaches the word list as UTF-8 through toStdString, and the rating comes back
    // unchanged.
    return ProgramWordList().CheckPasswordInDictionary(password.toStdString());
}

void KeyArea::LoadWordList(const QString& path)
{
    // Without a word list every rating says so (-1); nothing else to tell.
    (void)ProgramWordList().LoadWordList(path.toStdString());
}

void KeyArea::ClearRecentKeys()
{
    m_session.ClearRecentKeys();
}

void KeyArea::FinishStartBatch()
{
    // The key cached during the start is wiped before listeners hear that the batch is done.
    m_material.wipeCachedPassword();
    emit startBatchFinished();
}

} // namespace vmq
