/*
 * Implements the fake logind. Each Inhibit call makes a pipe, keeps the read end and hands the
 * write end to the caller over D-Bus. newestHeld polls the newest read end without waiting: once
 * every write end is closed, the read end reports POLLHUP, so poll returns 1 and the inhibitor
 * counts as released.
 */
#include "support/FakeLogind.h"

#include <QDBusMessage>

#include <poll.h>
#include <unistd.h>

namespace vmqtest {

FakeLogind::~FakeLogind()
{
    // Only the read ends are ours; the write ends belong to the takers.
    for (int fd : readEnds)
        ::close(fd);
}

bool FakeLogind::newestHeld() const
{
    if (readEnds.empty())
        return false;
    pollfd p { readEnds.back(), POLLIN, 0 };
    return ::poll(&p, 1, 0) == 0;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode)
{
    // Recorded before the pipe is made, so a failed pipe still shows as a request.
    requests << what + "/" + mode;
    int fds[2];
    if (::pipe(fds) != 0)
        return QDBusUnixFileDescriptor();
    readEnds.push_back(fds[0]);
    // The object holds a duplicate, so the local write end is closed next; if it stayed open, this
    // process would keep the pipe alive and newestHeld would never turn false.
    QDBusUnixFileDescriptor handed(fds[1]); // duplicates it
    ::close(fds[1]);
    (void)who;
    (void)why;
    return handed;
}

void announce(QDBusConnection& bus, const char* signal, bool start)
{
    QDBusMessage message = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", signal);
    message << start;
    bus.send(message);
}

} // namespace vmqtest
