#pragma once

// The command server: listens over QTcpServer and runs each connection's request loop on a
// thread of its own, at most kMaxConnections at once. stop() answers the hand-overs that wait,
// ends every connection and waits for their threads, so it may be called from the thread that
// runs the hand-overs.

#include "mainwindow/remote/RemoteConnection.h"
#include "mainwindow/remote/RemoteHandOver.h"
#include "mainwindow/remote/RemoteSession.h"

#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QTcpServer;

namespace vmq {

class RemoteControlState;
class RemoteOperations;

class RemoteTcpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    static constexpr quint16 kDefaultPort = 12544;

    RemoteTcpServer(RemoteControlState& state, RemoteOperations& operations, QObject* parent = nullptr);
    ~RemoteTcpServer() override;

    bool start(const QHostAddress& address, quint16 port);
    void stop();
    bool isActive() const;
    quint16 port() const;
    int connectionCount();

    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }
    // How long a connection may wait for a request line (or a stream's next byte) before it is closed.
    void setIdleLimit(int milliseconds) { m_idleLimitMs = milliseconds; }
    // How long a new connection may go without an accepted request before it is closed.
    void setAdmissionLimit(int milliseconds) { m_admissionLimitMs = milliseconds; }
    void setProgramStarter(RemoteProgramStarter starter) { m_startProgram = std::move(starter); }

private:
    struct Connection {
        int fd = -1;
        std::string peer;
        std::thread thread;
        std::atomic<bool> finished { false };
    };
    class Listener;
    void accept(qintptr descriptor);
    void serve(Connection& connection);
    void reap(bool all);

    RemoteControlState& m_state;
    RemoteOperations& m_operations;
    RemoteHandOver m_handOver;
    RemoteProgramStarter m_startProgram;
    Listener* m_listener = nullptr;
    std::atomic<bool> m_stopping { false };
    int m_readTimeoutMs = 5000;
    int m_idleLimitMs = RemoteConnection::kDefaultIdleLimitMs;
    int m_admissionLimitMs = RemoteConnection::kDefaultAdmissionLimitMs;
    std::mutex m_mutex;
    std::list<std::unique_ptr<Connection>> m_connections;
};

// The peer's address as the log and the discovery answer write it ("192.168.0.5").
QString PeerAddressText(const QHostAddress& address);

} // namespace vmq
