// The card and token area of the window: the PKCS#11 provider (test, load, unload), the token
// key, the "SmartCard/Token" controls, and the favourites that follow card and token events.

#include "mainwindow/frame/Tfmmain.h"

#include "core/NetShare.h"
#include "credentials/TokenKeySource.h"
#include "credentials/card/VelmorandeCard.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/favourites/FavouriteList.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace {

constexpr size_t kTokenKeyLength = 100;
// Where p11-kit keeps the provider modules of this system.
const char* const kModuleFolder = "/usr/lib/x86_64-linux-gnu/pkcs11";

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// The window as the card and token events see it.
class Tfmmain::CardTokenHost : public vmq::CardTokenEventsHost {
public:
    explicit CardTokenHost(Tfmmain& window) : w(window) { }

    bool CtrlDown() override { return vmq::IsCtrlKeyDown(); }
    bool CreatePageShown() override { return w.CurrentPage() == Page::Create; }
    const vmq::FavouritePlaces& Places() override { return w.Favourites().places; }
    int SlotIndexOfPath(const std::string& path) override { return w.m_slots->Slots().SlotIndexOfPath(path); }
    bool FirstSmartCardChecked() override { return w.m_options->FirstSmartCardBox()->isChecked(); }
    void SetFirstSmartCardChecked(bool checked) override { w.m_options->FirstSmartCardBox()->setChecked(checked); }
    bool CheckWriteConflict(const std::string& file) override { return w.WorkgroupWriteConflict(file); }
    void MountFavourite(const vmq::TFastAccessInfo& f) override
    {
        vmq::MountRequest request;
        request.kind = f.kind;
        request.useArguments = true;
        request.file = f.path;
        request.letter = f.letter;
        request.readOnly = f.readOnly != 0;
        w.MountDrive(request);
    }
    void AddShare(int slot, const std::string& name) override
    {
        const std::string root = vmq::DriveLetters::mountPoint(w.m_slots->Slots()[slot].Letter[0]);
        vmq::AddNetShare(q(root), q(name), QString(), w.m_slots->Slots()[slot].ReadOnly);
    }
    void DeleteShare(const std::string& name) override { vmq::DeleteNetShare(q(name)); }
    void CloseSlot(int slot, bool forced) override
    {
        w.m_slots->SetSelectedSlot(slot);
        w.UnmountDrive(forced);
    }
    bool EmergencyCloseChecked() override { return w.m_options->EmergencySmartCardBox()->isChecked(); }
    bool ConnectCard() override { return w.ConnectCardForEvents(); }
    bool CardErrorSuppressed() override { return QFileInfo::exists(w.FProgramFolder + "/CEBlock.err"); }
    void ShowError(const QString& text) override { w.ShowErrorMessage(text); }
    void ClearCardPin() override { w.FKeyMaterial.forgetCardPin(); }
    bool TokenLibraryLoaded() override { return w.Tokens().Loaded(); }
    bool SlotHasToken(CK_SLOT_ID slot) override { return w.Tokens().SlotHasToken(slot); }
    void CloseTokenSession() override { w.Tokens().CloseSession(); }

private:
    Tfmmain& w;
};

vmq::TokenArea& Tfmmain::Tokens()
{
    if (!m_tokens)
        m_tokens = std::make_unique<vmq::TokenArea>();
    return *m_tokens;
}

vmq::CardTokenEvents& Tfmmain::CardEvents()
{
    if (!m_cardTokenEvents) {
        m_cardTokenHost = std::make_unique<CardTokenHost>(*this);
        m_cardTokenEvents = std::make_unique<vmq::CardTokenEvents>(*m_cardTokenHost);
    }
    return *m_cardTokenEvents;
}

bool Tfmmain::ConnectCardForEvents()
{
    // A card answers only while connected; the connection is dropped again at once.
    vmq::TVelmorandeCard* card = Card();
    if (!card || !card->Connect())
        return false;
    card->Disconnect();
    return true;
}

bool Tfmmain::TestPKCS11Library(const QString& path) { return Tokens().TestPKCS11Library(path); }

bool Tfmmain::LoadPKCS11Library(const QString& path)
{
    const QString library = path.isEmpty() ? m_options->TokenLibraryEdit()->text() : path;
    return Tokens().LoadPKCS11Library(library, [this](CK_SLOT_ID slot) { TokenSlotEvent(slot); });
}

void Tfmmain::UnloadPKCS11Library()
{
    if (m_tokens)
        m_tokens->UnloadPKCS11Library();
}

void Tfmmain::SetupTokenSupport() { ApplyTokenSupport(); }

void Tfmmain::ApplyTokenSupport()
{
    const QString path = m_options->TokenLibraryEdit()->text();
    FTokenSupport = m_options->TokenActiveBox()->isChecked() && TestPKCS11Library(path) && LoadPKCS11Library(path);
    if (!FTokenSupport)
        UnloadPKCS11Library();
    FTokenItemIndex = m_tools->ShowTokenSupport(FTokenSupport);
    if (QWidget* rbToken = m_wizard ? m_wizard->findChild<QWidget*>("rbToken") : nullptr)
        rbToken->setVisible(FTokenSupport);
    // Switched later by the box: the card and token tab comes or goes with it.
    if (!FInStartup) {
        LayoutToolsTabs();
        BuildToolsMenu();
    }
}

void Tfmmain::cbUsePKCS11LibClick() { ApplyTokenSupport(); }

void Tfmmain::AdvGlowButton5Click()
{
    if (TestPKCS11Library(m_options->TokenLibraryEdit()->text())) {
        ShowInfoMessage("Die DLL scheint eine gültige PKCS#11 Bibliothek zu sein!");
        return;
    }
    ShowErrorMessage("Die DLL ist KEINE gültige PKCS#11 Bibliothek!");
    m_options->TokenLibraryEdit()->clear();
    m_options->TokenActiveBox()->setChecked(false);
    // The support follows the box, so no library stays loaded behind an unticked box.
    if (FTokenSupport)
        ApplyTokenSupport();
}

void Tfmmain::btnPKCS11LibraryClick()
{
    QLineEdit* edit = m_options->TokenLibraryEdit();
    const QString current = edit->text();
    QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir(kModuleFolder).exists() ? QString::fromLatin1(kModuleFolder) : QDir::rootPath();
    QFileDialog chooser(this, "PKCS11 Bibliothek", folder, "PKCS11 Bibliothek (*.so *.so.*)");
    chooser.setObjectName("odPKCS11Library");
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (vmq::execDialog(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    edit->setText(chooser.selectedFiles().front());
}

void Tfmmain::btnTokenManagerClick() { GetTokenKey(2); }

bool Tfmmain::GetTokenKey(int mode)
{
    if (!FTokenSupport || !Tokens().Loaded())
        return false;
    vmq::TPKCS11Session* session = Tokens().OpenTokenSession(this);
    if (!session)
        return false;
    vmq::SecureString key;
    if (!vmq::RunPKCS11Manager(this, *session, mode, key) || key.empty()) {
        key.wipe();
        return false;
    }
    FKeyMaterial.setCurrentKey(key.view().substr(0, kTokenKeyLength));
    key.wipe();
    return true;
}

void Tfmmain::CardInserted() { CardEvents().CardInserted(); }
void Tfmmain::CardRemoved() { CardEvents().CardRemoved(); }
void Tfmmain::TokenSlotEvent(unsigned long slot) { CardEvents().TokenSlotEvent(slot); }
void Tfmmain::TokenInserted() { CardEvents().TokenInserted(); }
void Tfmmain::TokenRemoved() { CardEvents().TokenRemoved(); }
bool Tfmmain::HasCardBoundFavourites() { return CardEvents().HasCardBoundFavourites(); }
bool Tfmmain::TokenOpen() const { return m_cardTokenEvents && m_cardTokenEvents->TokenOpen(); }
