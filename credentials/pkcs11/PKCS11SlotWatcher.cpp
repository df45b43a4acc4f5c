/*
 * Runs a blocking C_WaitForSlotEvent loop on its own thread and hands each event's slot to a
 * handler on the receiver's thread through a queued call. The shared stop flag is read by the
 * loop, by Pause, by Deliver's wait and by each queued call. RequestStop sets it and wakes a
 * pause. ShutdownPKCS11 also finalises the module so that a wait blocked inside the provider
 * returns.
 */
#include "credentials/pkcs11/PKCS11SlotWatcher.h"

#include <QMetaObject>
#include <QSemaphore>

#include <memory>

namespace vmq {

TPKCS11SlotWatcher::TPKCS11SlotWatcher(TPKCS11Library& library, QObject* receiver, Handler handler, QObject* parent)
    : QThread(parent)
    , m_library(library)
    , m_receiver(receiver)
    , m_handler(std::move(handler))
{
}

// The join has no time limit; ShutdownPKCS11 stops with a bounded join.
TPKCS11SlotWatcher::~TPKCS11SlotWatcher()
{
    RequestStop();
    wait();
}

void TPKCS11SlotWatcher::RequestStop()
{
    *m_stop = true;
    // Waking under the mutex pairs with Pause, which checks the flag and starts waiting while
    // holding it, so the wake cannot fall between the check and the wait.
    QMutexLocker lock(&m_mutex);
    m_wake.wakeAll();
}

void TPKCS11SlotWatcher::Pause()
{
    QMutexLocker lock(&m_mutex);
    if (!*m_stop)
        m_wake.wait(&m_mutex, static_cast<unsigned long>(m_pauseMs));
}

void TPKCS11SlotWatcher::Deliver(CK_SLOT_ID slot)
{
    // The handled flag is shared with the queued call, which may run after the watcher gave up.
    auto done = std::make_shared<QSemaphore>(0);
    // Copies of the shared pointers and of the handler keep the queued call valid after the
    // watcher object is destroyed.
    auto stop = m_stop;
    Handler handler = m_handler;
    QMetaObject::invokeMethod(
        m_receiver,
        [done, handler, slot, stop] {
            if (!*stop && handler)
                handler(slot);
            done->release();
        },
        Qt::QueuedConnection);
    // Polls every 50 ms so that a stop request ends the wait even when the receiver's thread never
    // runs the call.
    while (!*m_stop && !done->tryAcquire(1, 50)) {
    }
}

void TPKCS11SlotWatcher::run()
{
    CK_FUNCTION_LIST* f = m_library.Functions();
    while (!*m_stop && f && m_library.Initialized()) {
        CK_SLOT_ID slot = 0;
        // Flags 0 asks for a blocking wait.
        const CK_RV rv = f->C_WaitForSlotEvent(0, &slot, nullptr);
        m_lastResult = rv;
        if (*m_stop)
            break;
        if (rv == CKR_NO_EVENT) {
            Pause();
            continue;
        }
        if (rv != CKR_OK)
            break; // no events from this provider, or it was finalised
        Deliver(slot);
    }
}

bool ShutdownPKCS11(TPKCS11Library& library, TPKCS11SlotWatcher* watcher, int joinMs)
{
    bool back = true;
    if (watcher) {
        watcher->RequestStop();
        // Finalising the module is what makes a blocked C_WaitForSlotEvent return, so that the
        // join below can succeed.
        library.Finalize();
        back = watcher->wait(static_cast<unsigned long>(joinMs));
    }
    // Without a watcher, back stays true and the library is unloaded normally.
    library.Unload(!back);
    return back;
}

} // namespace vmq
