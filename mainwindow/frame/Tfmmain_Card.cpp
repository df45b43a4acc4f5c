// The window as the host of the card area (CardArea), its wiring, and the card key of the
// window's key dialogs.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/keys/KeyArea.h"

#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardHost.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/cards/CardTokenEvents.h"

#include <QPushButton>

// The card area's view of the window: each call reads the window's current state through the
// reference, so the host must not outlive the window.
class Tfmmain::Hosts::Cards : public vmq::CardHost {
public:
    explicit Cards(Tfmmain& window) : w(window) { }

    QString ProgramFolder() override { return w.FProgramFolder; }
    const vmq::IniFile* Settings() override { return w.FSettings.get(); }
    vmq::KeyMaterial& Keys() override { return w.m_keys->Material(); }
    QWidget* DialogParent() override { return &w; }
    // Finds a control among the window's children by object name; nullptr when no child carries
    // that name.
    QWidget* Control(const char* objectName) override { return w.findChild<QWidget*>(objectName); }
    bool TokenSupport() override { return w.Tokens().Support(); }

private:
    Tfmmain& w;
};

void Tfmmain::buildCards()
{
    // The host goes into m_hosts before the area is made, because the area is handed a reference
    // to it; m_messages must already exist here.
    m_hosts->cards = std::make_unique<Hosts::Cards>(*this);
    m_cardArea = std::make_unique<vmq::CardArea>(*m_hosts->cards, *m_messages, FServices.cardLibraryFolder);
    // The tool buttons look at the card support when pressed.
    if (auto* b = findChild<QPushButton*>("btnPersonalizeSmartCard"))
        connect(b, &QPushButton::clicked, m_cardArea.get(), &vmq::CardArea::btnPersonalizeSmartCardClick);
    // Each button is wired only when a child with that name exists, so a layout without one leaves
    // that action unbound.
    if (auto* b = findChild<QPushButton*>("btnCopySmartCard"))
        connect(b, &QPushButton::clicked, m_cardArea.get(), &vmq::CardArea::btnCopySmartCardClick);
    if (auto* b = findChild<QPushButton*>("btnSelectCardReader"))
        connect(b, &QPushButton::clicked, m_cardArea.get(), &vmq::CardArea::btnSelectCardReaderClick);
    // Insertion and removal reach the card-token events through the window; with this as context,
    // the connections end when the window is destroyed.
    connect(m_cardArea.get(), &vmq::CardArea::cardInserted, this, [this] { CardEvents().CardInserted(); });
    connect(m_cardArea.get(), &vmq::CardArea::cardRemoved, this, [this] { CardEvents().CardRemoved(); });
}

