#pragma once

// The window's PKCS#11 provider: the loaded library, its slot-event watcher and the one token
// session the window holds, the token support that follows "PKCS11 Unterstützung aktivieren",
// its page handlers and the token key. The library is initialised once while loaded; a test of
// the same library answers from the loaded object instead of initialising it a second time.

#include "credentials/pkcs11/PKCS11Session.h"
#include "credentials/pkcs11/PKCS11SlotWatcher.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/keys/KeySource.h"
#include "mainwindow/services/TokenLibraryLoader.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace vmq {
class Desktop;
class KeyMaterial;
class MessageDialogs;

class TokenArea : public QObject, public KeySource, public TokenLibraryLoader, public TokenForEvents {
    Q_OBJECT
public:
    using SlotEvent = std::function<void(CK_SLOT_ID slot)>;

    // The token's key goes into `keys`; its dialogs show over the desktop's dialog parent.
    TokenArea(KeyMaterial& keys, Desktop& desktop, vmq::MessageDialogs& messages, QObject* parent = nullptr);
    ~TokenArea() override;
    // The options page's "PKCS11 Unterstützung aktivieren" box and library field, which the
    // support follows and the library choice fills.
    void SetOptionControls(QCheckBox* active, QLineEdit* library);

    // Support := the box is ticked and its library tests and loads; the pages follow it.
    void ApplyTokenSupport();
    void cbUsePKCS11LibClick();
    void AdvGlowButton5Click();
    void btnPKCS11LibraryClick(); // chooses the provider library for edtPKCS11Library
    void btnTokenManagerClick();
    // A key chosen in the token manager (`mode` as it takes it) into the current key.
    [[nodiscard]] bool ReadTokenKey(int mode);
    // The token as a key source of the key dialogs: its library and session go to the dialog.
    bool Support() const override { return FTokenSupport; }
    void HandToPasswordDialog(TPasswordDlg& dialog) override;
    [[nodiscard]] bool ReadKey(int mode) override { return ReadTokenKey(mode); }
    // The "Token" item's index among the tools page's key choices, as the page placed it; -10 without.
    int TokenItemIndex() const { return FTokenItemIndex; }
    void SetTokenItemIndex(int index) { FTokenItemIndex = index; }

    // Whether `path` loads, initialises and finalises again; the loaded library is not touched.
    bool TestPKCS11Library(const QString& path);
    // Loads and initialises `path` and starts its watcher; the library already loaded from the
    // same path stays as it is.
    bool LoadPKCS11Library(const QString& path, SlotEvent onSlotEvent);
    // The library of edtPKCS11Library, or `path` when one is given (the settings load); its
    // slot events are told by tokenSlotEvent.
    bool LoadPKCS11Library(const QString& path = QString());
    // The settings load's "Token"/"Active": loaded and initialised once here; the support at the
    // first showing keeps it.
    bool LoadTokenLibrary(const QString& library) override { return LoadPKCS11Library(library); }
    // Session closed, watcher stopped, library finalised and unloaded. A watcher that does not
    // come back keeps the code mapped (and is left to the end of the process).
    void UnloadPKCS11Library();

    TPKCS11Library* Library() const { return m_library.get(); }
    bool Loaded() const { return m_library && m_library->Initialized(); }
    TPKCS11Session* Session() const { return m_session.get(); }
    // The session dialog when none is held and some slot has a token; returns the held session.
    TPKCS11Session* OpenTokenSession(QWidget* parent);
    void CloseSession();
    // A slot of the library's list whose token is present.
    bool SlotHasToken(CK_SLOT_ID slot) override;
    // The token as its events ask it.
    bool TokenLibraryLoaded() const override { return Loaded(); }
    void CloseTokenSession() override { CloseSession(); }
    bool AnyTokenPresent();

    // The pause after "no event" (5 s; tests make it short).
    void SetNoEventPause(int milliseconds) { m_pauseMs = milliseconds; }
    TPKCS11SlotWatcher* Watcher() const { return m_watcher.get(); }

signals:
    void tokenSlotEvent(unsigned long slot);
    // The support was decided: the "Token" key choices, the token manager's button and the
    // wizard's token choice follow it (the tools page tells the token item's index back).
    void supportShown(bool on);
    // After the support was applied (the tools tabs follow it).
    void supportApplied(bool on);

private:
    KeyMaterial& m_keys;
    Desktop& m_desktop;
    QCheckBox* m_activeBox = nullptr;
    QLineEdit* m_libraryEdit = nullptr;
    vmq::MessageDialogs& m_messages;
    bool FTokenSupport = false;
    int FTokenItemIndex = -10;
    std::unique_ptr<TPKCS11Library> m_library;
    std::unique_ptr<TPKCS11SlotWatcher> m_watcher;
    std::unique_ptr<TPKCS11Session> m_session;
    int m_pauseMs = 5000;
};

} // namespace vmq
