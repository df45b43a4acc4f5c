#pragma once

// Blocking hand-over from a connection thread to the user-interface thread: the operation is
// queued to the context object's thread and the caller waits for it. Cancel() answers every
// waiting caller at once (and refuses new ones until Reset()), so stopping the servers from the
// user-interface thread never waits for that thread itself.

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vmq {

class RemoteHandOver {
public:
    explicit RemoteHandOver(QObject* context) : m_context(context) { }
    ~RemoteHandOver() { Cancel(); }

    // True when the operation ran; false when the hand-over was cancelled before it ran.
    bool Run(std::function<void()> operation);
    // Queued without waiting (the log lines), also after a cancel.
    void Post(std::function<void()> operation);

    void Cancel();
    void Reset();

private:
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
        bool cancelled = false;
    };
    QObject* m_context;
    std::mutex m_mutex;
    bool m_cancelled = false;
    std::set<std::shared_ptr<Pending>> m_pending;
};

} // namespace vmq
