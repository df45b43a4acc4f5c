// The window as the host of the token area (TokenArea) and of the card and token events
// (CardTokenEvents), their wiring, and the token key of the window's key dialogs.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/pages/Navigation.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"

#include "core/NetShare.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/cards/TokenHost.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/services/FavouriteList.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "mainwindow/create/CreateWizard.h"

#include <QCheckBox>
#include <QFileInfo>

namespace {

// Turns a std::string into a QString for the share calls below.
QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Gives TokenArea the option widgets, the tools page's token support, the wizard's token choice
// and the key material, each looked up from the window at the time of the call.
class Tfmmain::Hosts::Tokens : public vmq::TokenHost {
public:
    explicit Tokens(Tfmmain& window) : w(window) { }

    QCheckBox* ActiveBox() override { return w.m_options->TokenActiveBox(); }
    QLineEdit* LibraryEdit() override { return w.m_options->TokenLibraryEdit(); }
    int ShowTokenSupport(bool on) override { return w.m_tools->ShowTokenSupport(on); }
    void ShowTokenChoice(bool on) override
    {
        // The wizard is searched by object name; with no wizard yet, or no child of that name,
        // nothing is changed.
        if (QWidget* rbToken = w.m_wizard ? w.m_wizard->findChild<QWidget*>("rbToken") : nullptr)
            rbToken->setVisible(on);
    }
    vmq::KeyMaterial& Keys() override { return w.m_keys->Material(); }
    QWidget* DialogParent() override { return &w; }

private:
    Tfmmain& w;
};

// The window as the card and token events see it.
class Tfmmain::Hosts::CardTokens : public vmq::CardTokenEventsHost {
public:
    explicit CardTokens(Tfmmain& window) : w(window) { }

    bool CtrlDown() override { return vmq::IsCtrlKeyDown(); }
    // True only while the create page is the current page.
    bool CreatePageShown() override { return w.m_nav->CurrentPage() == Page::Create; }
    const vmq::FavouritePlaces& Places() override { return w.m_favourites->List().places; }
    int SlotIndexOfPath(const std::string& path) override { return w.m_slots->Slots().SlotIndexOfPath(path); }
    bool FirstSmartCardChecked() override { return w.m_options->FirstSmartCardBox()->isChecked(); }
    void SetFirstSmartCardChecked(bool checked) override { w.m_options->FirstSmartCardBox()->setChecked(checked); }
    vmq::OpenOutcome OpenFavourite(const vmq::TFastAccessInfo& f) override
    {
        vmq::MountRequest request;
        // The favourite's kind, path, letter and read-only flag go straight into the request;
        // readOnly is held as a number, and any nonzero value means read-only.
        request.kind = f.kind;
        request.useArguments = true;
        request.file = f.path;
        request.letter = f.letter;
        request.readOnly = f.readOnly != 0;
        // Only the write-conflict check runs before the open, and its outcome goes back to the
        // card and token events.
        return w.m_drives->OpenDrive(request, vmq::PreOpen::Conflict);
    }
    void AddShare(int slot, const std::string& name) override
    {
        // The share's root is the mount point of the first character of the slot's letter, so the
        // slot is expected to hold an open drive.
        const std::string root = vmq::DriveLetters::mountPoint(w.m_slots->Slots()[slot].Letter[0]);
        // The share is an extra; the drive is open (or closed) either way.
        (void)vmq::AddNetShare(q(root), q(name), QString(), w.m_slots->Slots()[slot].ReadOnly);
    }
    void DeleteShare(const std::string& name) override { (void)vmq::DeleteNetShare(q(name)); }
    void CloseSlot(int slot, bool forced) override
    {
        // UnmountDrive acts on the selected slot, so the slot is selected first; the selection
        // stays changed afterwards.
        w.m_slots->SetSelectedSlot(slot);
        w.m_drives->UnmountDrive(forced);
    }
    bool EmergencyCloseChecked() override { return w.m_options->EmergencySmartCardBox()->isChecked(); }
    bool ConnectCard() override { return w.Cards().ConnectForEvents(); }
    // Card errors count as suppressed for as long as a file named CEBlock.err exists in the
    // program folder.
    bool CardErrorSuppressed() override { return QFileInfo::exists(w.FProgramFolder + "/CEBlock.err"); }
    void ClearCardPin() override { w.m_keys->Material().forgetCardPin(); }
    bool TokenLibraryLoaded() override { return w.Tokens().Loaded(); }
    bool SlotHasToken(CK_SLOT_ID slot) override { return w.Tokens().SlotHasToken(slot); }
    void CloseTokenSession() override { w.Tokens().CloseSession(); }

private:
    Tfmmain& w;
};

void Tfmmain::buildTokens()
{
    // Each host is made before the area that takes it by reference, and is kept in m_hosts so it
    // lives as long as the area.
    m_hosts->tokens = std::make_unique<Hosts::Tokens>(*this);
    m_tokens = std::make_unique<vmq::TokenArea>(*m_hosts->tokens, *m_messages);
    m_hosts->cardTokens = std::make_unique<Hosts::CardTokens>(*this);
    m_cardTokenEvents = std::make_unique<vmq::CardTokenEvents>(*m_hosts->cardTokens, *m_messages);
    // A token slot event reported by the token area is handed on to the card and token events
    // together with its slot number.
    connect(m_tokens.get(), &vmq::TokenArea::tokenSlotEvent, this,
        [this](unsigned long slot) { m_cardTokenEvents->TokenSlotEvent(slot); });
    // Switched later by the box: the card and token tab comes or goes with it.
    connect(m_tokens.get(), &vmq::TokenArea::supportApplied, this, [this] {
        // During startup the tabs and the tools menu are not rebuilt here; later switches lay out
        // the tabs first and then build the menu.
        if (!FStart.InStartup) {
            LayoutToolsTabs();
            m_tools->BuildToolsMenu();
        }
    });
}

