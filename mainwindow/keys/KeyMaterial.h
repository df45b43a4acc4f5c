#pragma once

#include "core/SecureString.h"
#include "credentials/KeyFileReplacement.h"
#include "mainwindow/keys/SessionKeys.h"

#include <string>
#include <string_view>

namespace vmq {

// The main window's key state: the key for the next engine call (`CurrentKey`, kept in the
// window's SessionKeys) and the cached password of the same-password-for-all mode, both held only
// XOR-scrambled with the session pad. The clear key exists only inside withUnscrambledKey(), for
// the moment of the engine call.
class KeyMaterial {
public:
    // The session keys belong to the window and outlive this object.
    explicit KeyMaterial(SessionKeys& session);
    ~KeyMaterial();
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;

    // The 100-character text that stands in `CurrentKey` when no key is held.
    static const std::string& NoKeyFiller();

    // There is no key when `CurrentKey` is empty or begins with "###".
    bool hasKey() const;
    // `CurrentKey` := key, scrambled (the caller has cut it to its length).
    void setCurrentKey(std::string_view clearKey);
    // A key from a key file (dialog, second instance or the automatic key file).
    void SetCachedPassword(std::string_view clearKey, const std::string& keyFile);
    // Wipe `CurrentKey` and put the filler in; handed over and from key file are cleared.
    void ClearCurrentKey();

    // Unscrambles `CurrentKey` in place, runs use(clearKey) and scrambles it again, also when
    // use throws.
    template <class Use>
    auto withUnscrambledKey(Use&& use) -> decltype(use(std::declval<const SecureString&>()))
    {
        scrambleCurrent();
        struct Rescramble {
            KeyMaterial* self;
            ~Rescramble() { self->scrambleCurrent(); }
        } rescramble{this};
        return use(static_cast<const SecureString&>(current()));
    }

    // The scrambled `CurrentKey`, for keeping a copy around a dialog and for tests.
    SecureString scrambledCurrentKey() const { return m_session.CurrentKey().clone(); }
    void restoreScrambledCurrentKey(const SecureString& scrambled) { current().assign(scrambled.view()); }
    // The clear key in a self-wiping copy; for a caller that must hand it to another window.
    SecureString clearCurrentKeyCopy() const;

    // Same-password-for-all cache, scrambled like `CurrentKey`.
    bool hasCachedPassword() const { return !m_cachedPassword.empty(); }
    void cacheCurrentKey() { m_cachedPassword.assign(current().view()); }
    void currentKeyFromCache() { current().assign(m_cachedPassword.view()); }
    void wipeCachedPassword() { m_cachedPassword.wipe(); }
    SecureString scrambledCachedPassword() const { return m_cachedPassword.clone(); }

    bool keyFromKeyFile = false;
    std::string keyFilePath;
    // A new key file made over an existing one (the key-file dialog's replace question), waiting
    // beside it: the caller that puts the new key in use commits it; taken by nobody, it goes at
    // the next key file or the end, and the old file stays.
    void setPendingKeyFile(KeyFileReplacement replacement) { m_pendingKeyFile = std::move(replacement); }
    KeyFileReplacement takePendingKeyFile() { return std::move(m_pendingKeyFile); }
    bool keyFromCardOrToken = false;
    bool keyHandedOver = false;

    // The card PIN the last card read accepted, kept scrambled like `CurrentKey`; clear only
    // in the copy handed to a card dialog.
    void rememberCardPin(std::string_view clearPin);
    SecureString rememberedCardPin() const;
    bool hasRememberedCardPin() const { return !m_cardPin.empty(); }
    void forgetCardPin() { m_cardPin.wipe(); }
    SecureString scrambledCardPin() const { return m_cardPin.clone(); }

    // The window's end: the cached password, the remembered PIN and the current key are wiped.
    void wipeAll();

private:
    SecureString& current() const { return m_session.CurrentKey(); }
    void scrambleCurrent() { m_session.Scramble(current()); }

    SessionKeys& m_session;
    SecureString m_cachedPassword;
    SecureString m_cardPin;
    KeyFileReplacement m_pendingKeyFile;
};

} // namespace vmq
