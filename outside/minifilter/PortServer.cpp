/*
 * Accepted connections get their peer's credentials and groups, are counted per user and overall
 * under m_counting, and are answered on detached threads whose release of the counts the
 * destructor waits for.
 */
#include "PortServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

namespace vmqf {

namespace {
constexpr size_t kLargestRequest = 8 + 10408;

// The peer's supplementary groups as the kernel took them at connecting; false when unknown.
bool peerGroups(int client, std::vector<gid_t>* groups)
{
    // Room for 16 groups at first; on ERANGE the kernel reports the length it needs, and the loop
    // grows the buffer and asks again, giving up when no larger size is asked for.
    groups->assign(16, 0);
    for (;;) {
        socklen_t length = static_cast<socklen_t>(groups->size() * sizeof(gid_t));
        if (::getsockopt(client, SOL_SOCKET, SO_PEERGROUPS, groups->data(), &length) == 0) {
            groups->resize(length / sizeof(gid_t));
            return true;
        }
        if (errno != ERANGE || length / sizeof(gid_t) <= groups->size())
            return false;
        groups->resize(length / sizeof(gid_t));
    }
}
} // namespace

// Blocks until every thread started by serve has called release.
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
    Peer peer { cred.uid, cred.pid, cred.gid, {} };
    if (!peerGroups(client, &peer.groups)) {
        m_state.refusals().refused(peer.uid, "connection for uid " + std::to_string(peer.uid) + ": groups unknown");
        ::close(client);
        return;
    }
    User* user = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_counting);
        // A std::map node stays put while others are added or erased, so the pointer handed to the
        // thread stays valid for as long as the user's count keeps the entry alive.
        user = &m_perUser[peer.uid];
        int& own = user->connections;
        // With kConnectionsPerUser at 8, a user's eighth connection is taken (own is 7) and the
        // ninth is closed; an entry made just now for a refused user is removed again.
        if (own >= kConnectionsPerUser || m_running >= kConnections) {
            m_state.refusals().refused(peer.uid, "connection for uid " + std::to_string(peer.uid) + " (pid "
                + std::to_string(peer.pid) + "): too many at once");
            if (own == 0)
                m_perUser.erase(peer.uid);
            ::close(client);
            return;
        }
        ++own;
        ++m_running;
    }
    // If no thread can be started, the counts taken above are given back at once.
    try {
        std::thread([this, client, peer, user] {
            answer(client, peer, *user);
            ::close(client);
            release(peer.uid);
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "VMQuorFlt: cannot serve a connection: %s\n", e.what());
        ::close(client);
        release(peer.uid);
    }
}

void PortServer::answer(int client, const Peer& peer, User& user)
{
    // The send is bounded by SO_SNDTIMEO and the wait for a request by poll: 2000 ms gives {2 s, 0
    // µs}.
    const timeval limit { kDeadlineMs / 1000, (kDeadlineMs % 1000) * 1000 };
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    pollfd p { client, POLLIN, 0 };
    if (::poll(&p, 1, kDeadlineMs) <= 0)
        return;
    // One byte more than the largest request is received, so a longer packet arrives with a size
    // beyond it rather than cut to one that looks valid.
    std::vector<uint8_t> packet(kLargestRequest + 1);
    const ssize_t n = ::recv(client, packet.data(), packet.size(), MSG_DONTWAIT);
    if (n <= 0)
        return;
    std::vector<uint8_t> reply;
    {
        // user.turn lets a user's connections reach handle only one at a time.
        std::lock_guard<std::mutex> hold(user.turn);
        reply = m_state.handle(peer, packet.data(), static_cast<size_t>(n));
    }
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

void PortServer::mountsChanged() { m_state.mountsChanged(); }

// Each call ends one connection and wakes the destructor to check whether all have ended.
void PortServer::release(uid_t uid)
{
    std::lock_guard<std::mutex> hold(m_counting);
    const auto it = m_perUser.find(uid);
    if (it != m_perUser.end() && --it->second.connections == 0)
        m_perUser.erase(it);
    --m_running;
    m_ended.notify_all();
}

} // namespace vmqf
