#include "PortServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

namespace vmqf {

namespace {
constexpr size_t kLargestRequest = 8 + 10408;
}

PortServer::~PortServer()
{
    std::unique_lock<std::mutex> hold(m_counting);
    m_ended.wait(hold, [this] { return m_running == 0; });
}

void PortServer::serve(int client)
{
    ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        ::close(client);
        return;
    }
    const Peer peer { cred.uid, cred.pid };
    {
        std::lock_guard<std::mutex> hold(m_counting);
        int& own = m_perUser[peer.uid];
        if (own >= kConnectionsPerUser || m_running >= kConnections) {
            m_state.refusals().refused(peer.uid, "connection for uid " + std::to_string(peer.uid) + " (pid "
                + std::to_string(peer.pid) + "): too many at once");
            ::close(client);
            return;
        }
        ++own;
        ++m_running;
    }
    try {
        std::thread([this, client, peer] {
            answer(client, peer);
            ::close(client);
            release(peer.uid);
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "VMQuorFlt: cannot serve a connection: %s\n", e.what());
        ::close(client);
        release(peer.uid);
    }
}

void PortServer::answer(int client, const Peer& peer)
{
    const timeval limit { kDeadlineMs / 1000, (kDeadlineMs % 1000) * 1000 };
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    pollfd p { client, POLLIN, 0 };
    if (::poll(&p, 1, kDeadlineMs) <= 0)
        return;
    std::vector<uint8_t> packet(kLargestRequest + 1);
    const ssize_t n = ::recv(client, packet.data(), packet.size(), MSG_DONTWAIT);
    if (n <= 0)
        return;
    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> hold(m_requests);
        reply = m_state.handle(peer, packet.data(), static_cast<size_t>(n));
    }
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

void PortServer::mountsChanged()
{
    std::lock_guard<std::mutex> hold(m_requests);
    m_state.mountsChanged();
}

void PortServer::release(uid_t uid)
{
    std::lock_guard<std::mutex> hold(m_counting);
    if (--m_perUser[uid] == 0)
        m_perUser.erase(uid);
    --m_running;
    m_ended.notify_all();
}

} // namespace vmqf
