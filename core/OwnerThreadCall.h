#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vmq {

// A worker thread's calls into the thread of its owner (the user-interface thread). Each call
// waits until the owner's thread has run it, or until Cancel(): the owner may stop and wait for
// the worker from inside an event without either thread waiting for the other for ever.
class TOwnerThreadCall {
public:
    struct State {
        std::atomic<bool> cancelled { false };
        std::mutex lock;
        std::condition_variable wake;
        uint64_t requested = 0;
        uint64_t done = 0;
    };

    explicit TOwnerThreadCall(QObject* owner) : m_owner(owner), m_state(std::make_shared<State>()) { }

    // On the worker: runs `call` on the owner's thread and waits for it. False when cancelled
    // first; `call` then does not run (a call still queued is dropped when its turn comes).
    [[nodiscard]] bool Run(std::function<void()> call)
    {
        std::shared_ptr<State> state = m_state;
        uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->cancelled)
                return false;
            ticket = ++state->requested;
        }
        QMetaObject::invokeMethod(m_owner, [state, ticket, call = std::move(call)] {
            if (state->cancelled)
                return;
            call();
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->done = ticket;
            }
            state->wake.notify_all();
        }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> guard(state->lock);
        state->wake.wait(guard, [&] { return state->cancelled.load() || state->done >= ticket; });
        return !state->cancelled;
    }

    // From any thread: every waiting and later call returns false.
    void Cancel()
    {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->cancelled = true;
        }
        m_state->wake.notify_all();
    }
    bool Cancelled() const { return m_state->cancelled; }
    State& state() { return *m_state; }

private:
    QObject* m_owner;
    // Shared with the queued calls, which may run after the worker and this object are gone.
    std::shared_ptr<State> m_state;
};

} // namespace vmq
