#pragma once

// Waits for slot events of a provider (a token inserted or pulled) and hands each to the
// user-interface thread, waiting until it was handled unless the watcher is stopped. A provider
// without events ends the watcher at once; "no event" pauses before the next wait.

#include "credentials/pkcs11/PKCS11Library.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

namespace vmq {

class TPKCS11SlotWatcher : public QThread {
    Q_OBJECT
public:
    using Handler = std::function<void(CK_SLOT_ID slot)>;
    // `handler` runs on the thread of `receiver`.
    TPKCS11SlotWatcher(TPKCS11Library& library, QObject* receiver, Handler handler, QObject* parent = nullptr);
    ~TPKCS11SlotWatcher() override;

    void SetNoEventPause(int milliseconds) { m_pauseMs = milliseconds; }
    void RequestStop();
    bool StopRequested() const { return *m_stop; }
    CK_RV LastResult() const { return m_lastResult; }

protected:
    void run() override;

private:
    void Pause();
    void Deliver(CK_SLOT_ID slot);

    TPKCS11Library& m_library;
    QObject* m_receiver;
    Handler m_handler;
    // Shared with queued hand-overs, which may run after the watcher is gone.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<CK_RV> m_lastResult { CKR_OK };
    int m_pauseMs = 5000;
    QMutex m_mutex;
    QWaitCondition m_wake;
};

// Stops the watcher, finalises the module (which releases a blocked wait), joins and unloads.
// A watcher that is not back within `joinMs` keeps the library mapped rather than pulling its
// code away under it. True when the watcher came back.
bool ShutdownPKCS11(TPKCS11Library& library, TPKCS11SlotWatcher* watcher, int joinMs = 2000);

} // namespace vmq
