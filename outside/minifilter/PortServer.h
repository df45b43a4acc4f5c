#pragma once

// Serves the port's connections, each on a thread of its own with a deadline for its request,
// so that a connection that sends nothing holds up no one else. One user has at most
// kConnectionsPerUser at once and all together kConnections; a connection beyond that is closed
// at once. The requests themselves run one at a time against the filter's state.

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
    // The mount table changed; runs between requests.
    void mountsChanged();

private:
    void answer(int client, const Peer& peer);
    void release(uid_t uid);

    FilterState& m_state;
    std::mutex m_requests;        // one request at a time against m_state
    std::mutex m_counting;
    std::condition_variable m_ended;
    std::map<uid_t, int> m_perUser;
    int m_running = 0;
};

} // namespace vmqf
