#pragma once

#include "core/SecureString.h"

#include <string>

namespace vmq {

class KeyMaterial;

// The key dialogs and the key-source state that `GetPassword` consults; the main window
// implements them with its real dialogs, tests with scripted answers.
class KeyDialogs {
public:
    struct PasswordDialogResult {
        bool cancelled = true;
        SecureString password; // decoded and cut by the dialog; a key-file key came through SetCachedPassword
        SecureString pin; // a card PIN the dialog reports, or empty
    };

    virtual ~KeyDialogs() = default;
    // The new-password dialog; false = cancelled.
    virtual bool NewPasswordDialog(const std::string& prompt, SecureString& password) = 0;
    // The password dialog for an existing drive.
    virtual PasswordDialogResult PasswordDialog(const std::string& prompt) = 0;
    // Card and token keys: true = a key was put into `CurrentKey`.
    virtual bool GetCardKey(bool opening) = 0;
    virtual bool GetTokenKey(int mode) = 0;
    virtual bool FirstSmartCard() = 0; // cbFirstSmartCard
    virtual bool CardSupportOn() = 0;
    virtual bool TokenPresent() = 0;
    // The typed-keys ring: stop recording while a key dialog is open; cleared after it.
    virtual void SuppressKeyRecording() = 0;
    virtual void ClearRecentKeys() = 0;
    // Tells that a new password cannot become the key ("Kein gültiges Passwort!!!").
    virtual void RefuseNewPassword() = 0;
};

// `GetPassword(kind, retry, prompt)`: obtains a key into `CurrentKey`. Kind 0 and 2: a new
// password; kind 1: the key of an existing drive (card or token first when so set). On false
// `CurrentKey` holds again what it held before.
class KeyPrompter {
public:
    static constexpr size_t kMaxKeyLength = 100;

    KeyPrompter(KeyMaterial& keys, KeyDialogs& dialogs);
    bool GetPassword(int kind, bool retry, const std::string& prompt);

private:
    bool passwordDialog(const std::string& prompt);
    bool takeNewPassword(const SecureString& password);

    KeyMaterial& m_keys;
    KeyDialogs& m_dialogs;
};

} // namespace vmq
