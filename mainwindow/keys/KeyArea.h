#pragma once

// The key material of the session: the session pad and the typed-keys ring, the current key and
// the cached password, the key dialogs that fill them and the weak-password test.

#include "credentials/DictionaryFilter.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/KeyPrompter.h"
#include "mainwindow/keys/SessionKeys.h"

#include <QObject>
#include <QString>

#include <string>
#include <string_view>

class QWidget;

namespace vmq {
struct ProgramOptions;

class KeySource;
class MessageDialogs;

class KeyArea : public QObject {
    Q_OBJECT
public:
    // The dialogs are shown over dialogParent.
    // `options`: the key-file folder and whether the card is asked before the password.
    KeyArea(const ProgramOptions& options, MessageDialogs& messages, QWidget* dialogParent);
    ~KeyArea() override;
    KeyArea(const KeyArea&) = delete;
    KeyArea& operator=(const KeyArea&) = delete;

    vmq::SessionKeys& Session() { return m_session; }
    const vmq::SessionKeys& Session() const { return m_session; }
    vmq::KeyMaterial& Material() { return m_material; }

    void SetCachedPassword(std::string_view key, const std::string& keyFile);
    void ClearCurrentKey();
    bool ReadKeyFileForDrive(const std::string& path);
    // A key into the current key (KeyPrompter's kinds); false: cancelled or none.
    bool GetPassword(int kind, bool retry, const QString& prompt);
    KeyDialogs::PasswordDialogResult ShowPasswordDialog(const QString& prompt);
    // True for a password taken that is not empty.
    bool ShowNewPasswordDialog(const QString& prompt, SecureString& password);
    // A password that is no drive key (the lock's, a passphrase), taken whole as typed, without key
    // file, card or token; false when cancelled. An empty title keeps the dialog's own.
    bool AskWholePassword(const QString& title, const QString& prompt, SecureString& password);
    // readExisting: an existing key file is read; else the dialog that makes a new one.
    bool GetKeyDisk(bool readExisting);
    // The card and the token as key sources: true when a key was put into the current key.
    bool CardSupport() const;
    bool TokenSupport() const;
    [[nodiscard]] bool GetCardKey(bool readExisting);
    [[nodiscard]] bool GetTokenKey(int mode);
    int CheckPasswordInDictionary(const QString& password);
    // Into the program's word list, which every password dialog rates against.
    void LoadWordList(const QString& path);
    void ClearRecentKeys();
    void FinishStartBatch(); // the cached password of a batch of opens goes

    // The card and the token areas; without one, that source is not offered.
    void SetKeySources(KeySource* card, KeySource* token);
    // While a token insertion opens its favourites, their key comes from the token, not the card.
    void SetTokenOpening(bool opening) { m_tokenOpening = opening; }
    bool TokenOpening() const { return m_tokenOpening; }

signals:
    // The cached password of a batch went: the engine's cache of it goes as well.
    void startBatchFinished();

private:
    class Dialogs;
    // The new-password dialog: true when it was not cancelled (the password may be empty, when
    // what was typed decodes to nothing).
    bool RunNewPasswordDialog(const QString& prompt, SecureString& password);

    KeySource* m_card = nullptr;
    KeySource* m_token = nullptr;
    bool m_tokenOpening = false;
    const ProgramOptions& m_options;
    MessageDialogs& m_messages;
    QWidget* m_dialogParent;
    vmq::SessionKeys m_session; // SessionPad, CurrentKey, the typed-keys ring
    vmq::KeyMaterial m_material { m_session }; // CurrentKey (in the session), the cached password, key sources
};

} // namespace vmq
