#include "mainwindow/keys/KeyPrompter.h"

#include "mainwindow/keys/KeyMaterial.h"

namespace vmq {

namespace {
std::string_view cut(const SecureString& text)
{
    return text.view().substr(0, KeyPrompter::kMaxKeyLength);
}
} // namespace

KeyPrompter::KeyPrompter(KeyMaterial& keys, KeyDialogs& dialogs)
    : m_keys(keys)
    , m_dialogs(dialogs)
{
}

bool KeyPrompter::passwordDialog(const std::string& prompt)
{
    KeyDialogs::PasswordDialogResult answer = m_dialogs.PasswordDialog(prompt);
    if (answer.cancelled)
        return false;
    if (m_keys.keyFromKeyFile)
        return m_keys.hasKey();
    if (answer.password.empty())
        return false;
    m_keys.setCurrentKey(cut(answer.password));
    if (!answer.pin.empty())
        m_keys.rememberCardPin(answer.pin.view());
    return true;
}

// A new drive key that begins with "###" would be taken for the filler of no key, and the engine
// refuses it: it is told and not taken.
bool KeyPrompter::takeNewPassword(const SecureString& password)
{
    if (password.view().substr(0, 3) == "###") {
        m_dialogs.RefuseNewPassword();
        return false;
    }
    m_keys.setCurrentKey(cut(password));
    return true;
}

bool KeyPrompter::GetPassword(int kind, bool retry, const std::string& prompt)
{
    if (m_keys.keyHandedOver) {
        m_keys.keyHandedOver = false;
        return true;
    }
    m_dialogs.SuppressKeyRecording();
    m_keys.keyFromCardOrToken = false;
    SecureString kept = m_keys.scrambledCurrentKey();
    m_keys.ClearCurrentKey();

    bool result = false;
    if (kind == 0) {
        SecureString password;
        if (m_dialogs.NewPasswordDialog(prompt, password) && !password.empty())
            result = takeNewPassword(password);
    } else if (kind == 1) {
        if (retry) {
            result = passwordDialog(prompt);
        } else if (m_dialogs.FirstSmartCard() && m_dialogs.CardSupportOn()) {
            result = m_dialogs.GetCardKey(true);
            if (result)
                m_keys.keyFromCardOrToken = true;
            else
                result = passwordDialog(prompt);
        } else if (m_dialogs.FirstSmartCard() && m_dialogs.TokenPresent()) {
            result = m_dialogs.GetTokenKey(0);
            if (result)
                m_keys.keyFromCardOrToken = true;
            else
                result = passwordDialog(prompt);
        } else {
            result = passwordDialog(prompt);
        }
    } else if (kind == 2) {
        SecureString password;
        if (m_dialogs.NewPasswordDialog(prompt, password) && takeNewPassword(password)) {
            m_keys.keyFromKeyFile = false;
            result = true;
        }
    }

    if (!result)
        m_keys.restoreScrambledCurrentKey(kept);
    m_dialogs.ClearRecentKeys();
    kept.wipe();
    return result;
}

} // namespace vmq
