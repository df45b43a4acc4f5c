/*
 * Sends one request to the minifilter over a Unix seqpacket socket. portRequest opens a fresh
 * Connection to the path from filterPortPath and sends the message and the reply buffer as one
 * packet. It then reads one answer whose first four bytes are the status. The Connection closes
 * its socket on every return path, and nothing is kept between requests.
 */
#include "filterlib/FilterPort.h"

#include "filterlib/FilterMessages.h"
#include "platform/SystemRoot.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vmq::filter {

std::string filterPortPath()
{
    const std::string runtime = SystemRoot::isRedirected() ? SystemRoot::machineRuntimeFolder() : "/run/vmquor";
    return runtime + "/ports/VMQuorFltPort";
}

namespace {

// Errors meaning that nobody listens map to kFileNotFound, and permission errors map to
// kAccessDenied; every other error gives kGeneralFailure.
int32_t connectError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
        return kFileNotFound;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    default:
        return kGeneralFailure;
    }
}

class Connection {
public:
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int32_t open(const std::string& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The path plus its terminator must fit in sun_path, so a path exactly sizeof(sun_path)
        // bytes long is already refused.
        if (path.size() >= sizeof(address.sun_path))
            return kPathTooLong;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // SOCK_SEQPACKET keeps message boundaries, so one send is one whole request and one recv
        // is one whole answer.
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return kGeneralFailure;
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return connectError(errno);
        // Replies are trusted by the caller: only a minifilter run by root (or by the caller
        // himself) may answer.
        ucred peer {};
        socklen_t length = sizeof(peer);
        if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
            return kGeneralFailure;
        if (peer.uid != 0 && peer.uid != ::geteuid())
            return kAccessDenied;
        // A 30-second limit in both directions turns a silent minifilter into EAGAIN, which
        // portRequest reports as kTimeout.
        const timeval limit {30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        return 0;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace

int32_t portRequest(const void* message, size_t messageSize, void* reply, size_t replySize)
{
    Connection connection;
    if (const int32_t hr = connection.open(filterPortPath()))
        return hr;

    std::vector<unsigned char> packet(messageSize + replySize);
    std::memcpy(packet.data(), message, messageSize);
    if (replySize)
        std::memcpy(packet.data() + messageSize, reply, replySize);
    ssize_t sent;
    do
        sent = ::send(connection.fd(), packet.data(), packet.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A short send counts as a failure; a partly sent request is never completed.
    if (sent != static_cast<ssize_t>(packet.size()))
        return kGeneralFailure;

    // The buffer has one byte more than expected, so an over-long answer arrives as 4 + replySize
    // + 1 bytes and fails the size check instead of fitting exactly. For example, with replySize
    // 8324 there is room for 8329 bytes.
    std::vector<unsigned char> answer(4 + replySize + 1);
    ssize_t received;
    do
        received = ::recv(connection.fd(), answer.data(), answer.size(), 0);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kTimeout : kGeneralFailure;
    if (received < 4)
        return kGeneralFailure;
    int32_t status;
    std::memcpy(&status, answer.data(), 4);
    // A nonzero status is the minifilter's own HRESULT; it is returned unchanged and the reply
    // buffer is left untouched.
    if (status != 0)
        return status;
    if (replySize) {
        if (static_cast<size_t>(received) != 4 + replySize)
            return kGeneralFailure;
        std::memcpy(reply, answer.data() + 4, replySize);
    }
    return 0;
}

} // namespace vmq::filter
