/*
 * A QUdpSocket bound with ShareAddress drains every pending datagram on readyRead and answers each
 * one through Answer(), which compares the datagram's bytes with the state's access token. The
 * reply goes to the sender's address but at the state's ClientPort, not the port the datagram came
 * from. start() replaces any earlier socket; stop() deletes it, after which isActive() is false
 * and port() is zero.
 */
#include "mainwindow/remote/RemoteUdpServer.h"

#include "mainwindow/remote/RemoteControlState.h"
#include "mainwindow/remote/RemoteTcpServer.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace vmq {

RemoteUdpServer::RemoteUdpServer(RemoteControlState& state, Log log, QObject* parent)
    : QObject(parent), m_state(state), m_log(std::move(log))
{
}

RemoteUdpServer::~RemoteUdpServer() { stop(); }

bool RemoteUdpServer::start(const QHostAddress& address, quint16 port)
{
    stop();
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(address, port, QUdpSocket::ShareAddress)) {
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &RemoteUdpServer::readPending);
    return true;
}

void RemoteUdpServer::stop()
{
    if (!m_socket)
        return;
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

quint16 RemoteUdpServer::port() const { return m_socket ? m_socket->localPort() : 0; }

QByteArray RemoteUdpServer::Answer(const QByteArray& datagram, const QHostAddress& sender) const
{
    // The whole datagram, untrimmed, is the token candidate; a match is answered with the sender's
    // address as seen from this side.
    if (m_state.CheckAccessToken(std::string_view(datagram.constData(), static_cast<size_t>(datagram.size()))))
        return "Server:" + PeerAddressText(sender).toUtf8();
    return m_state.Encrypt() ? "Server:Enc" : "Server:Nenc";
}

void RemoteUdpServer::readPending()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // An invalid datagram gets no answer and no log line.
        if (!datagram.isValid())
            continue;
        const QString peer = PeerAddressText(datagram.senderAddress());
        if (m_log)
            m_log(QString("%1 Bytes/%2").arg(datagram.data().size()).arg(peer).toStdString());
        const QByteArray answer = Answer(datagram.data(), datagram.senderAddress());
        m_socket->writeDatagram(answer, datagram.senderAddress(), static_cast<quint16>(m_state.ClientPort()));
    }
}

} // namespace vmq
