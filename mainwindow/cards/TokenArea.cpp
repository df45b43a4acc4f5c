#include "mainwindow/cards/TokenArea.h"
#include "platform/FailureLog.h"

#include "credentials/TokenKeySource.h"

#include <QFile>

#include <algorithm>

namespace vmq {

namespace {

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

TokenArea::TokenArea(QObject* parent)
    : QObject(parent)
{
}

TokenArea::~TokenArea() { UnloadPKCS11Library(); }

bool TokenArea::TestPKCS11Library(const QString& path)
{
    if (path.isEmpty())
        return false;
    try {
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
        return false;
    }
}

bool TokenArea::LoadPKCS11Library(const QString& path, SlotEvent onSlotEvent)
{
    if (m_library && m_library->Initialized() && m_library->Path() == NativePath(path))
        return true;
    UnloadPKCS11Library();
    try {
        auto library = std::make_unique<TPKCS11Library>();
        if (path.isEmpty() || !library->Load(NativePath(path)) || !library->Initialize())
            return false;
        m_library = std::move(library);
        m_watcher = std::make_unique<TPKCS11SlotWatcher>(*m_library, this, std::move(onSlotEvent));
        m_watcher->SetNoEventPause(m_pauseMs);
        m_watcher->start();
        return true;
    } catch (...) {
        m_watcher.reset();
        m_library.reset();
        return false;
    }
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
    if (m_session && m_session->IsOpen())
        return m_session.get();
    m_session.reset();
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
