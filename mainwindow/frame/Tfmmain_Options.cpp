// The window as the options page's host, and where the page's clicks go.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/options/OptionsHost.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/instance/InstanceArea.h"
#include "platform/IniFile.h"

// Adapter that lets the options page reach the window: each call forwards to the window it holds
// by reference or reads one of its fields, so it must not outlive that window.
class Tfmmain::Hosts::Options : public OptionsHost {
public:
    explicit Options(Tfmmain& window) : w(window) { }

    // The flags are read at call time, so the page always sees the current start state, e.g.
    // InStartup stays true until FormCreate has run its last step.
    bool IsAdministrator() const override { return w.FIsAdministrator; }
    bool ActivatedOnce() const override { return w.FStart.ActivatedOnce; }
    bool InStartup() const override { return w.FStart.InStartup; }
    bool OfferElevatedRestart(const QString& action) override { return w.Instance().OfferElevatedRestart(action); }

    // Reads m_tokens when called, so the token area must exist by the time the page loads a
    // library, not when the host is built.
    bool LoadTokenLibrary(const QString& library) override { return w.m_tokens->LoadPKCS11Library(library); }
    void RegisterSavedHotKey(int tag, const QString& key) override { w.m_events->RegisterSavedHotKey(tag, key); }

private:
    Tfmmain& w;
};

// The host is built first because OptionsPage keeps a reference to it; the engine, program options
// and message dialogs must already exist.
void Tfmmain::buildOptions()
{
    m_hosts->options = std::make_unique<Hosts::Options>(*this);
    m_options = new OptionsPage(*m_engine, *m_programOptions, *m_hosts->options, *m_messages);
    // Wired at once: the settings load already tells the idle close.
    connect(m_options, &OptionsPage::historyOptionClicked, this, [this] { m_favourites->UpdateSlotDropDowns(); });
    connect(m_options, &OptionsPage::resetMessagesClicked, &Messages(), &vmq::MessageDialogs::btnResetMessageIDArrayClick);
    // This runs the other way round: the message dialogs report a change of their hidden set back
    // to the page, so its display follows a reset done elsewhere.
    connect(m_messages.get(), &vmq::MessageDialogs::messagesHiddenChanged, m_options, &OptionsPage::SetMessagesHidden);
    // These receivers are passed as object pointers, so the drive tools and system events must
    // already exist when buildOptions runs.
    connect(m_options, &OptionsPage::filterModuleClicked, m_driveTools, &DriveToolsPanel::btnQuorFilterClick);
    connect(m_options, &OptionsPage::hotKeyClicked, m_events.get(), &SystemEvents::RegisterHotKeyFromField);
    connect(m_options, &OptionsPage::hotKeyFieldEntered, m_events.get(), &SystemEvents::HotKeyFieldEntered);
    connect(m_options, &OptionsPage::slotHotKeysClicked, m_events.get(), &SystemEvents::cbLaufwerksinhaltClick);
    connect(m_options, &OptionsPage::autoCloseChanged, m_events.get(), &SystemEvents::cbCloseAutomaticClick);
    connect(m_options, &OptionsPage::autoCloseTimeChanged, m_events.get(), &SystemEvents::sedtTimeOutChange);
    // The lambda reads m_tokens only when the button is clicked, so the receiver may be set after
    // this connection is made.
    connect(m_options, &OptionsPage::tokenLibraryBrowseClicked, this, [this] { m_tokens->btnPKCS11LibraryClick(); }); // the token area comes later
    connect(m_options, &OptionsPage::tokenLibraryCheckClicked, this, [this] { m_tokens->AdvGlowButton5Click(); }); // the token area comes later
    connect(m_options, &OptionsPage::tokenSupportClicked, this, [this] { m_tokens->cbUsePKCS11LibClick(); }); // the token area comes later
}

// An empty string is returned while no settings file is open, so a missing key and a missing file
// look the same to the caller.
QString Tfmmain::ReadStringFromIni(const QString& section, const QString& key) const
{
    return FSettings ? FSettings->readString(section, key) : QString();
}

// Returns an error text rather than the value: an empty string means success, and also that no
// settings file was open to write to.
QString Tfmmain::WriteStringToIni(const QString& section, const QString& key, const QString& value)
{
    // The settings object writes its file with every change (unless it keeps a damaged one as it is).
    if (FSettings && !FSettings->writeString(section, key, value))
        return QString("Die Einstellungsdatei %1 konnte nicht geschrieben werden.").arg(FSettings->path());
    return QString();
}
