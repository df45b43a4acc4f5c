/*
 * Follows logind's PrepareForSleep and PrepareForShutdown signals on the given bus and, while
 * listening, keeps a "sleep" delay inhibitor, which is a file descriptor that logind hands out.
 * Start subscribes and asks for the descriptor without waiting; the reply arrives later in a
 * watcher and is kept only if the object still listens. A sleep announcement first emits
 * aboutToSleep and then drops the descriptor; a wake-up asks for a new one. Stop, also run by the
 * destructor, unsubscribes and drops any held descriptor.
 */
#include "platform/LogindSleep.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vmq {

namespace {
const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";
}

LogindSleep::LogindSleep(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

LogindSleep::~LogindSleep() { Stop(); }

bool LogindSleep::Start()
{
    if (m_listening)
        return true;
    if (!m_bus.isConnected())
        return false;
    // Only the sleep subscription decides success; the shutdown one below may fail without effect.
    m_listening = m_bus.connect(kService, kPath, kManager, "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
    if (!m_listening)
        return false;
    (void)m_bus.connect(kService, kPath, kManager, "PrepareForShutdown", this, SLOT(PrepareForShutdown(bool)));
    takeInhibitor();
    return true;
}

void LogindSleep::Stop()
{
    if (m_listening && m_bus.isConnected()) {
        m_bus.disconnect(kService, kPath, kManager, "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
        m_bus.disconnect(kService, kPath, kManager, "PrepareForShutdown", this, SLOT(PrepareForShutdown(bool)));
    }
    m_listening = false;
    releaseInhibitor();
}

void LogindSleep::takeInhibitor()
{
    // At most one request is in flight, and none is made while a descriptor is held.
    if (m_inhibitor.isValid() || m_asking)
        return;
    // Asked without waiting: the window never blocks on the bus, and logind may be slow or absent.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
    call << QString("sleep") << QString("Velmorande Quor") << QString("Laufwerke werden vor dem Ruhezustand geschlossen")
         << QString("delay");
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // A reply that arrives after Stop is not kept, so a stopped object holds no inhibitor.
        if (reply.isError() || !m_listening)
            return;
        m_inhibitor = reply.value();
        emit inhibitorChanged(m_inhibitor.isValid());
    });
}

void LogindSleep::releaseInhibitor()
{
    if (!m_inhibitor.isValid())
        return;
    // Closing our descriptor is what tells logind that we are ready.
    m_inhibitor = QDBusUnixFileDescriptor();
    emit inhibitorChanged(false);
}

void LogindSleep::PrepareForSleep(bool start)
{
    if (start) {
        emit aboutToSleep();
        releaseInhibitor();
    } else {
        // The new descriptor comes later, so resumed is emitted before InhibitorHeld turns true.
        takeInhibitor();
        emit resumed();
    }
}

void LogindSleep::PrepareForShutdown(bool start)
{
    if (start)
        emit aboutToShutDown();
}

} // namespace vmq
