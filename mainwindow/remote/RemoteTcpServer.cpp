/*
 * Accepts sockets through a QTcpServer subclass that hands each raw descriptor to accept().
 * accept() admits a descriptor only while not stopping and while under kMaxConnections, records
 * the peer, and starts a thread that runs serve(). Connections live in m_connections under
 * m_mutex. When its session ends, serve() marks its connection finished and queues reap() on the
 * server's thread, which joins finished threads and closes their descriptors. stop() closes the
 * listener, cancels waiting hand-overs, shuts down every socket so blocked reads return, and then
 * joins all the threads.
 */
#include "mainwindow/remote/RemoteTcpServer.h"
#include "platform/FailureLog.h"
#include "platform/ProgramLookup.h"

#include "mainwindow/remote/RemoteConnection.h"
#include "mainwindow/remote/RemoteControlState.h"
#include "mainwindow/remote/RemoteOperations.h"
#include "mainwindow/remote/RemoteSyncs.h"

#include <QProcess>
#include <QTcpServer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vmq {

class RemoteTcpServer::Listener : public QTcpServer {
public:
    explicit Listener(RemoteTcpServer& server) : QTcpServer(&server), m_server(server) { }

protected:
    // QTcpServer makes no socket object of its own here: the descriptor goes to accept(), which
    // owns it from then on.
    void incomingConnection(qintptr descriptor) override { m_server.accept(descriptor); }

private:
    RemoteTcpServer& m_server;
};

QString PeerAddressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

RemoteTcpServer::RemoteTcpServer(RemoteControlState& state, RemoteOperations& operations, QObject* parent)
    : QObject(parent), m_state(state), m_operations(operations), m_handOver(this)
{
    m_startProgram = [](const QString& program, const QStringList& arguments, const QString& directory) {
        return StartProgramDetached(program, arguments, directory);
    };
}

RemoteTcpServer::~RemoteTcpServer() { stop(); }

bool RemoteTcpServer::start(const QHostAddress& address, quint16 port)
{
    // A second start first ends the old listener and connections; m_stopping and the hand-over are
    // reset only afterwards, so connections of the old run still see the stop.
    stop();
    m_stopping = false;
    m_handOver.Reset();
    m_listener = new Listener(*this);
    m_listener->setMaxPendingConnections(kMaxConnections);
    if (m_listener->listen(address, port))
        return true;
    // After a failed listen nothing stays half-started: isActive() and port() read the null
    // listener.
    delete m_listener;
    m_listener = nullptr;
    return false;
}

void RemoteTcpServer::stop()
{
    if (m_listener) {
        m_listener->close();
        delete m_listener;
        m_listener = nullptr;
    }
    // The flag is set before the sockets are shut down, so accept() refuses newcomers and each
    // RemoteConnection, which was given the same flag, sees the stop.
    m_stopping = true;
    // Cancelled before joining: a connection thread waiting in Run on this thread would otherwise
    // never return, and reap(true) would block.
    m_handOver.Cancel();
    {
        std::lock_guard lock(m_mutex);
        // Shutdown rather than close wakes blocked reads while the descriptor stays valid until
        // reap closes it after the join.
        for (const auto& c : m_connections)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    reap(true);
}

bool RemoteTcpServer::isActive() const { return m_listener && m_listener->isListening(); }

quint16 RemoteTcpServer::port() const { return m_listener ? m_listener->serverPort() : 0; }

int RemoteTcpServer::connectionCount()
{
    reap(false);
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

void RemoteTcpServer::reap(bool all)
{
    // Entries are moved out under the lock and joined outside it, so the mutex is not held while
    // waiting on threads.
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // With all set, unfinished connections are taken too; stop() has already shut down
            // their sockets, so their threads end.
            if (all || (*it)->finished) {
                done.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
}

void RemoteTcpServer::accept(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    reap(false);
    {
        std::lock_guard lock(m_mutex);
        // The count is taken after reaping, so a slot freed by a finished thread counts as free; a
        // refused descriptor is closed at once.
        if (m_stopping || static_cast<int>(m_connections.size()) >= kMaxConnections) {
            ::close(fd);
            return;
        }
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    QHostAddress peer;
    // When getpeername fails, peer stays a null address and the log shows that address's text.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        peer.setAddress(reinterpret_cast<const sockaddr*>(&address));
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->peer = PeerAddressText(peer).toStdString();
    // The reference stays valid after the move because the list holds the heap object; the thread
    // is started only once the entry is listed, so reap can find it.
    Connection& c = *connection;
    {
        std::lock_guard lock(m_mutex);
        m_connections.push_back(std::move(connection));
    }
    c.thread = std::thread([this, &c] { serve(c); });
}

void RemoteTcpServer::serve(Connection& c)
{
    LogToMemo(m_handOver, m_operations, "Connected " + c.peer);
    try {
        // The stop flag is passed so the session's reads can end when stop() runs.
        RemoteConnection connection(c.fd, m_stopping, m_readTimeoutMs, m_idleLimitMs, m_admissionLimitMs);
        RemoteSessionContext context { m_state, m_operations, m_handOver, m_startProgram };
        RemoteSession(connection, context).Run();
        connection.Close();
    } catch (...) {
        // An exception ends this connection only.
        LogCaughtException("serving a remote-control connection");
        ::shutdown(c.fd, SHUT_RDWR);
    }
    LogToMemo(m_handOver, m_operations, "Verbindung getrennt " + c.peer);
    // Set last, after the final log, so reap joins only a thread that is done with c.
    c.finished = true;
    // Queued onto the server's thread, so the join never happens on the thread being joined.
    QMetaObject::invokeMethod(this, [this] { reap(false); }, Qt::QueuedConnection);
}

} // namespace vmq
