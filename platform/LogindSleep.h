#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace vmq {

// logind's announcements of sleep and shutdown, with a "sleep" delay inhibitor held while the
// program runs, so that the drives can close before the machine sleeps. Without logind on the
// bus there are simply no events.
class LogindSleep : public QObject {
    Q_OBJECT
public:
    explicit LogindSleep(QDBusConnection bus, QObject* parent = nullptr);
    ~LogindSleep() override;

    // Listens and asks for the inhibitor; false when the bus is not there.
    [[nodiscard]] bool Start();
    void Stop();
    bool Listening() const { return m_listening; }
    bool InhibitorHeld() const { return m_inhibitor.isValid(); }

signals:
    // The machine is about to sleep; the receivers act before the inhibitor is released.
    void aboutToSleep();
    void resumed();
    void aboutToShutDown();
    void inhibitorChanged(bool held);

private slots:
    void PrepareForSleep(bool start);
    void PrepareForShutdown(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_listening = false;
    bool m_asking = false;
};

} // namespace vmq
