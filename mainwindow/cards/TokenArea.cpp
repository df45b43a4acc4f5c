/*
 * Loads a PKCS#11 provider library, watches its slots on a watcher, holds at most one token
 * session, and reads a key from the token manager into the current key. ApplyTokenSupport first
 * test-loads the path in a throwaway object, then loads it for good and starts the watcher, whose
 * slot events come back out as tokenSlotEvent. UnloadPKCS11Library closes the session before
 * shutting the library and watcher down. SetOptionControls must run before ApplyTokenSupport, the
 * button handlers, or LoadPKCS11Library with an empty path, because they use the stored box and
 * field without a null check.
 */
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/FailureLog.h"

#include "credentials/TokenKeySource.h"
#include "credentials/PasswordDlg.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/services/Desktop.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

namespace vmq {

namespace {

// ReadTokenKey keeps at most this many characters of the chosen key: a 150-character key becomes
// its first 100, and a shorter key stays whole.
constexpr size_t kTokenKeyLength = 100;
// Where p11-kit keeps the provider modules of this system.
const char* const kModuleFolder = "/usr/lib/x86_64-linux-gnu/pkcs11";

// Paths are compared as local file-name bytes, so the path the field shows and the library's
// stored path match on the same bytes.
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

TokenArea::TokenArea(KeyMaterial& keys, Desktop& desktop, vmq::MessageDialogs& messages, QObject* parent)
    : QObject(parent)
    , m_keys(keys)
    , m_desktop(desktop)
    , m_messages(messages)
{
}

void TokenArea::SetOptionControls(QCheckBox* active, QLineEdit* library)
{
    m_activeBox = active;
    m_libraryEdit = library;
}

void TokenArea::HandToPasswordDialog(TPasswordDlg& dialog)
{
    dialog.SetPKCS11Library(Library());
    dialog.SetPKCS11Session(Session());
}

TokenArea::~TokenArea() { UnloadPKCS11Library(); }

bool TokenArea::TestPKCS11Library(const QString& path)
{
    if (path.isEmpty())
        return false;
    try {
        // The same path already loaded answers from its own state, so the module is not
        // initialised a second time while it is in use.
        if (m_library && m_library->Path() == NativePath(path))
            return m_library->Initialized();
        TPKCS11Library probe;
        if (!probe.Load(NativePath(path)))
            return false;
        // The same module under another name: its state is the loaded one's.
        if (m_library && probe.Functions() == m_library->Functions())
            return m_library->Initialized();
        if (!probe.Initialize())
            return false;
        probe.Unload();
        return true;
    } catch (...) {
        vmq::LogCaughtException("testing the PKCS#11 library");
        return false;
    }
}

bool TokenArea::LoadPKCS11Library(const QString& path, SlotEvent onSlotEvent)
{
    if (m_library && m_library->Initialized() && m_library->Path() == NativePath(path))
        return true;
    // The current library goes even if the new load then fails, so a failed load leaves nothing
    // loaded.
    UnloadPKCS11Library();
    try {
        auto library = std::make_unique<TPKCS11Library>();
        if (path.isEmpty() || !library->Load(NativePath(path)) || !library->Initialize())
            return false;
        // The library is kept only after both Load and Initialize succeed; the watcher is built
        // after this line because it works on *m_library.
        m_library = std::move(library);
        m_watcher = std::make_unique<TPKCS11SlotWatcher>(*m_library, this, std::move(onSlotEvent));
        m_watcher->SetNoEventPause(m_pauseMs);
        m_watcher->start();
        return true;
    } catch (...) {
        vmq::LogCaughtException("loading the PKCS#11 library");
        // The watcher is dropped before the library it refers to.
        m_watcher.reset();
        m_library.reset();
        return false;
    }
}

bool TokenArea::LoadPKCS11Library(const QString& path)
{
    const QString library = path.isEmpty() ? m_libraryEdit->text() : path;
    return LoadPKCS11Library(library, [this](CK_SLOT_ID slot) { emit tokenSlotEvent(slot); });
}

void TokenArea::ApplyTokenSupport()
{
    const QString path = m_libraryEdit->text();
    // Short-circuit order: an unticked box loads nothing, and a path that fails the test is never
    // loaded for good.
    FTokenSupport = m_activeBox->isChecked() && TestPKCS11Library(path) && LoadPKCS11Library(path);
    if (!FTokenSupport)
        UnloadPKCS11Library();
    // The index is invalid until the tools page reports it back after supportShown.
    FTokenItemIndex = -10;
    emit supportShown(FTokenSupport);
    emit supportApplied(FTokenSupport);
}

void TokenArea::cbUsePKCS11LibClick() { ApplyTokenSupport(); }

void TokenArea::AdvGlowButton5Click()
{
    if (TestPKCS11Library(m_libraryEdit->text())) {
        m_messages.ShowInfoMessage("Die DLL scheint eine gültige PKCS#11 Bibliothek zu sein!");
        return;
    }
    m_messages.ShowErrorMessage("Die DLL ist KEINE gültige PKCS#11 Bibliothek!");
    m_libraryEdit->clear();
    m_activeBox->setChecked(false);
    // The support follows the box, so no library stays loaded behind an unticked box.
    if (FTokenSupport)
        ApplyTokenSupport();
}

void TokenArea::btnPKCS11LibraryClick()
{
    QLineEdit* edit = m_libraryEdit;
    const QString current = edit->text();
    // Starting folder: the field's folder if it exists, else the system module folder, else the
    // root. Example: "/opt/p/lib.so" with /opt/p present opens /opt/p.
    QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir(kModuleFolder).exists() ? QString::fromLatin1(kModuleFolder) : QDir::rootPath();
    QFileDialog chooser(m_desktop.DialogParent(), "PKCS11 Bibliothek", folder, "PKCS11 Bibliothek (*.so *.so.*)");
    chooser.setObjectName("odPKCS11Library");
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (execDialog(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    edit->setText(chooser.selectedFiles().front());
}

void TokenArea::btnTokenManagerClick() { (void)ReadTokenKey(2); }

bool TokenArea::ReadTokenKey(int mode)
{
    if (!FTokenSupport || !Loaded())
        return false;
    TPKCS11Session* session = OpenTokenSession(m_desktop.DialogParent());
    if (!session)
        return false;
    SecureString key;
    // An empty key counts as a failure; the key is wiped on every path out.
    if (!RunPKCS11Manager(m_desktop.DialogParent(), *session, mode, key) || key.empty()) {
        key.wipe();
        return false;
    }
    m_keys.setCurrentKey(key.view().substr(0, kTokenKeyLength));
    key.wipe();
    return true;
}

void TokenArea::UnloadPKCS11Library()
{
    try {
        CloseSession();
    } catch (...) {
        vmq::LogCaughtException("CloseSession");
    }
    if (!m_library)
        return;
    // Starts true so that a throw from ShutdownPKCS11 still frees the watcher and library.
    bool back = true;
    try {
        back = ShutdownPKCS11(*m_library, m_watcher.get());
    } catch (...) {
        vmq::LogCaughtException("ShutdownPKCS11");
    }
    if (back) {
        m_watcher.reset();
        m_library.reset();
    } else {
        // Still inside the module: neither the thread nor the object it uses may go.
        (void)m_watcher.release();
        (void)m_library.release();
    }
}

TPKCS11Session* TokenArea::OpenTokenSession(QWidget* parent)
{
    // An open session is reused; a closed one is dropped before a new dialog is shown.
    if (m_session && m_session->IsOpen())
        return m_session.get();
    m_session.reset();
    // When no slot holds a token, no dialog is shown and null is returned.
    if (!Loaded() || !AnyTokenPresent())
        return nullptr;
    m_session = OpenPKCS11SessionWithDialog(parent, *m_library);
    return m_session.get();
}

void TokenArea::CloseSession()
{
    if (m_session)
        m_session->Close();
    m_session.reset();
}

bool TokenArea::SlotHasToken(CK_SLOT_ID slot)
{
    std::vector<CK_SLOT_ID> slotIds;
    // The slot must be in the library's list before its token presence is asked, so an unknown
    // slot id is never queried.
    return Loaded() && m_library->SlotList(slotIds) && std::find(slotIds.begin(), slotIds.end(), slot) != slotIds.end()
        && m_library->TokenPresent(slot);
}

bool TokenArea::AnyTokenPresent()
{
    std::vector<CK_SLOT_ID> slotIds;
    if (!Loaded() || !m_library->SlotList(slotIds))
        return false;
    return std::any_of(slotIds.begin(), slotIds.end(), [this](CK_SLOT_ID slot) { return m_library->TokenPresent(slot); });
}

} // namespace vmq
