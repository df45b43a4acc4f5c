#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <vector>

namespace vmqtest {

// logind's manager as far as the programs use it, on a test's own bus: it hands out sleep
// inhibitors (one end of a pipe each) and tells whether their takers still hold them.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override;
    // Whether the newest inhibitor's other end is still held by its taker.
    bool newestHeld() const;
    std::vector<int> readEnds;
    QStringList requests; // "what/mode" of each Inhibit call

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);
};

// Sends logind's PrepareForSleep or PrepareForShutdown signal on `bus`.
void announce(QDBusConnection& bus, const char* signal, bool start);

} // namespace vmqtest
