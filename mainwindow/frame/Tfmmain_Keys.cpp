// The window as the host of the key area (KeyArea): the card and the token as key sources.

#include "mainwindow/frame/TfmmainHosts.h"

#include "credentials/PasswordDlg.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeyAreaHost.h"
#include "mainwindow/services/ProgramSettings.h"

// Adapter that lets the key area use the card and the token as key sources. It also kills the
// engine's driver password cache, and it holds the window by reference.
class Tfmmain::Hosts::Keys : public vmq::KeyAreaHost {
public:
    explicit Keys(Tfmmain& window) : w(window) { }

    bool CardSupport() const override { return w.m_cardArea->Support(); }
    bool TokenSupport() const override { return w.m_tokens->Support(); }
    bool TokenOpening() const override { return w.m_cardTokenEvents->TokenOpen(); }
    void HandCardToPasswordDialog(vmq::TPasswordDlg& dialog) override { w.m_cardArea->HandCardToPasswordDialog(dialog); }
    // The dialog receives both the token area's PKCS#11 library and its session, so it works on
    // the session that the token area already holds.
    void HandTokenToPasswordDialog(vmq::TPasswordDlg& dialog) override
    {
        dialog.SetPKCS11Library(w.m_tokens->Library());
        dialog.SetPKCS11Session(w.m_tokens->Session());
    }
    bool GetCardKey(bool opening) override { return w.m_cardArea->ReadCardKey(opening); }
    bool GetTokenKey(int mode) override { return w.m_tokens->ReadTokenKey(mode); }
    // Does nothing when there is no engine or when the engine has no KillDriverPasswordCache
    // function set.
    void KillDriverPasswordCache() override
    {
        if (w.FEngine && w.FEngine->KillDriverPasswordCache)
            w.FEngine->KillDriverPasswordCache();
    }

private:
    Tfmmain& w;
};

// The key area receives the host by reference, so the host is created first and kept in m_hosts.
// m_programOptions and m_messages must already exist.
void Tfmmain::buildKeys()
{
    m_hosts->keys = std::make_unique<Hosts::Keys>(*this);
    m_keys = std::make_unique<vmq::KeyArea>(*m_hosts->keys, *m_programOptions, *m_messages, this);
}
