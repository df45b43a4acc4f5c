#pragma once

// The discovery listener: every datagram is answered at the sender's address and the client port
// of the state: "Server:" + the sender's address when it carries the access token, else
// "Server:Enc" or "Server:Nenc" by the encryption switch. The log names the byte count and the
// sender, never the text (it is the token).

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <string>

class QUdpSocket;

namespace vmq {

class RemoteControlState;

class RemoteUdpServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 12433;
    using Log = std::function<void(const std::string&)>;

    RemoteUdpServer(RemoteControlState& state, Log log, QObject* parent = nullptr);
    ~RemoteUdpServer() override;

    bool start(const QHostAddress& address, quint16 port);
    void stop();
    bool isActive() const { return m_socket != nullptr; }
    quint16 port() const;

    // The answer to one datagram from that sender.
    QByteArray Answer(const QByteArray& datagram, const QHostAddress& sender) const;

private:
    void readPending();
    RemoteControlState& m_state;
    Log m_log;
    QUdpSocket* m_socket = nullptr;
};

} // namespace vmq
