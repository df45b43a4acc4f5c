// Key material for opening: the current key, the cached password, the key dialogs and the
// weak-password test.

#include "mainwindow/frame/Tfmmain.h"

#include "credentials/PasswordDlg.h"
#include "credentials/TfmKeyDisk.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/keys/AutoKeyFile.h"
#include "mainwindow/keys/KeyPrompter.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QLineEdit>

// The key dialogs of the main window, as GetPassword consults them.
class Tfmmain::KeyHost : public vmq::KeyDialogs {
public:
    explicit KeyHost(Tfmmain& window) : w(window) { }

    bool NewPasswordDialog(const std::string& prompt, vmq::SecureString& password) override
    {
        return w.ShowNewPasswordDialog(QString::fromStdString(prompt), password);
    }
    PasswordDialogResult PasswordDialog(const std::string& prompt) override
    {
        return w.ShowPasswordDialog(QString::fromStdString(prompt));
    }
    bool GetCardKey(bool opening) override { return w.GetCardKey(opening); }
    bool GetTokenKey(int mode) override { return w.GetTokenKey(mode); }
    bool FirstSmartCard() override { return w.Options().VelmorandeCard; }
    // While a token insertion opens favourites, the key comes from the token, not the card.
    bool CardSupportOn() override { return w.m_cardArea->Support() && !w.m_cardTokenEvents->TokenOpen(); }
    bool TokenPresent() override { return w.m_tokens->Support(); }
    void SuppressKeyRecording() override { w.FKeys.SuppressRecentKeys(); }
    void ClearRecentKeys() override { w.ClearRecentKeys(); }

private:
    Tfmmain& w;
};

void Tfmmain::SetCachedPassword(std::string_view key, const std::string& keyFile)
{
    FKeyMaterial.SetCachedPassword(key, keyFile);
}

void Tfmmain::ClearCurrentKey()
{
    FKeyMaterial.ClearCurrentKey();
}

bool Tfmmain::ReadKeyFileForDrive(const std::string& path)
{
    return vmq::ReadKeyFileForDrive(FKeyMaterial, path);
}

bool Tfmmain::GetPassword(int kind, bool retry, const QString& prompt)
{
    KeyHost dialogs(*this);
    vmq::KeyPrompter prompter(FKeyMaterial, dialogs);
    return prompter.GetPassword(kind, retry, prompt.toStdString());
}

vmq::KeyDialogs::PasswordDialogResult Tfmmain::ShowPasswordDialog(const QString& prompt)
{
    vmq::KeyDialogs::PasswordDialogResult result;
    vmq::TPasswordDlg dialog(this);
    dialog.SetPrompt(prompt);
    dialog.SetKeyFileEnabled(true);
    dialog.SetKeyFileFolder(Options().KeyDiskPath);
    const bool cardSupport = m_cardArea->Support();
    dialog.SetSmartCardVisible(cardSupport);
    dialog.SetTokenVisible(m_tokens->Support());
    if (m_tokens->Support()) {
        dialog.SetPKCS11Library(m_tokens->Library());
        dialog.SetPKCS11Session(m_tokens->Session());
    }
    if (cardSupport)
        m_cardArea->HandCardToPasswordDialog(dialog);
    vmq::execDialog(dialog);
    result.cancelled = dialog.Cancelled();
    if (!result.cancelled) {
        vmq::SecureString secret = dialog.ReadPassword();
        if (dialog.IsKeyFileKey())
            SetCachedPassword(secret.view(), std::string());
        else
            result.password = std::move(secret);
        if (cardSupport)
            result.pin = dialog.GetCardPin();
    }
    dialog.WipeAll();
    return result;
}

bool Tfmmain::GetKeyDisk(bool readExisting)
{
    // The key-file dialog hands its key over through SetCachedPassword.
    FKeyMaterial.keyFromKeyFile = false;
    if (readExisting && vmq::PasswordKeySources().ReadKeyFile) {
        vmq::SecureString key = vmq::PasswordKeySources().ReadKeyFile(this, Options().KeyDiskPath);
        if (!key.empty())
            SetCachedPassword(key.view(), std::string());
    } else if (!readExisting) {
        // A new key file for a new drive: the dialog's pages for making one.
        vmq::TfmKeyDisk form(this);
        form.setWindowTitle("Schlüsseldatei");
        form.SetKeyDiskMode(0);
        form.SetKeyFileFolder(Options().KeyDiskPath);
        form.SetNewPasswordPrompt(
            [this](const QString& caption, vmq::SecureString& password) { return ShowNewPasswordDialog(caption, password); });
        // The key arrives when the user chooses to use the new key file at once.
        form.SetKeyReceiver([this](vmq::SecureString key, const QString& file) {
            SetCachedPassword(key.view(), file.toStdString());
            key.wipe();
        });
        vmq::execDialog(form);
        form.WipeKeyDisk();
    }
    return FKeyMaterial.keyFromKeyFile;
}

bool Tfmmain::ShowNewPasswordDialog(const QString& prompt, vmq::SecureString& password)
{
    vmq::TfmNewPwd dialog(this);
    if (!prompt.isEmpty())
        dialog.SetCaption(prompt);
    dialog.SetDictionaryTest([this](std::string_view typed) { return FDictionary.CheckPasswordInDictionary(typed); });
    vmq::execDialog(dialog);
    const bool taken = !dialog.Cancelled();
    if (taken) {
        password = dialog.ReadPassword();
        int extra = 0;
        dialog.GetExtraResult(extra);
    }
    dialog.WipeAll();
    return taken && !password.empty();
}

int Tfmmain::CheckPasswordInDictionary(const QString& password)
{
    return FDictionary.CheckPasswordInDictionary(password.toStdString());
}

void Tfmmain::LoadWordList(const QString& path)
{
    (void)FDictionary.LoadWordList(path.toStdString());
}

void Tfmmain::FinishStartBatch()
{
    FKeyMaterial.wipeCachedPassword();
    if (FEngine && FEngine->KillDriverPasswordCache)
        FEngine->KillDriverPasswordCache();
}
