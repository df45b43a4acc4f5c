#pragma once

// Serves the port's connections, each on a thread of its own with a deadline for its request,
// so that a connection that sends nothing holds up no one else. One user has at most
// kConnectionsPerUser at once and all together kConnections; a connection beyond that is closed
// at once. Requests of different users run side by side; one user's run one at a time, so that
// however many connections he opens his requests take no more than one thread's work.

#include "FilterState.h"

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace vmqf {

class PortServer {
public:
    static constexpr int kConnectionsPerUser = 8;
    static constexpr int kConnections = 64;
    static constexpr int kDeadlineMs = 2000;

    explicit PortServer(FilterState& state) : m_state(state) { }
    // Waits for the connections still served; each ends by its deadline.
    ~PortServer();
    PortServer(const PortServer&) = delete;
    PortServer& operator=(const PortServer&) = delete;

    // Takes a connection just accepted (and closes it).
    void serve(int client);
    // The mount table changed; waits for no request.
    void mountsChanged();

private:
    struct User {
        int connections = 0;
        std::mutex turn; // his requests, one at a time
    };
    void answer(int client, const Peer& peer, User& user);
    void release(uid_t uid);

    FilterState& m_state;
    std::mutex m_counting;
    std::condition_variable m_ended;
    std::map<uid_t, User> m_perUser; // an entry lives while its user has a connection
    int m_running = 0;
};

} // namespace vmqf
