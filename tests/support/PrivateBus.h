#pragma once

#include <QProcess>
#include <QString>

namespace vmqtest {

// A D-Bus daemon of the test's own, so that stand-ins for system services can own their names
// without touching the machine's buses. Ends with the fixture.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.setProgram("dbus-daemon");
        m_daemon.setArguments({ "--session", "--nofork", "--nopidfile", "--print-address=1" });
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        while (m_address.isEmpty() && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(3000);
            }
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& Address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace vmqtest
