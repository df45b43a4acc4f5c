#include "mainwindow/remote/RemoteHandOver.h"

#include <QMetaObject>

namespace vmq {

bool RemoteHandOver::Run(std::function<void()> operation)
{
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return false;
        m_pending.insert(pending);
    }
    // The operation runs on the context's thread, where Cancel() runs too: it either ran before
    // the cancel or never runs, so it never touches a caller that has given up.
    QMetaObject::invokeMethod(
        m_context,
        [pending, operation = std::move(operation)] {
            {
                std::lock_guard lock(pending->mutex);
                if (pending->cancelled)
                    return;
            }
            operation();
            std::lock_guard lock(pending->mutex);
            pending->ran = true;
            pending->done.notify_all();
        },
        Qt::QueuedConnection);
    bool ran = false;
    {
        std::unique_lock lock(pending->mutex);
        pending->done.wait(lock, [&] { return pending->ran || pending->cancelled; });
        ran = pending->ran;
    }
    std::lock_guard lock(m_mutex);
    m_pending.erase(pending);
    return ran;
}

void RemoteHandOver::Post(std::function<void()> operation)
{
    QMetaObject::invokeMethod(m_context, std::move(operation), Qt::QueuedConnection);
}

void RemoteHandOver::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    for (const auto& pending : m_pending) {
        std::lock_guard inner(pending->mutex);
        pending->cancelled = true;
        pending->done.notify_all();
    }
}

void RemoteHandOver::Reset()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = false;
}

} // namespace vmq
