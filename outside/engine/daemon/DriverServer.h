#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "outside/engine/daemon/DriveTable.h"

namespace vmqe {

// The daemon's socket: accepts the engine library's connections, checks each peer with
// SO_PEERCRED and answers one request per connection on a thread of its own.
class DriverServer {
public:
    // `perUser`: serve only this user (socket in his runtime folder, folder 0700); otherwise serve
    // every user (machine runtime folder 0755, socket 0666).
    explicit DriverServer(bool perUser);
    ~DriverServer();

    // Binds the socket; false when another daemon answers there already or binding fails.
    bool listen(std::string& error);
    // Serves until stop() or a SHUTDOWN request, then closes every drive.
    void run();
    // Safe from a signal handler.
    void stop();

    const std::string& socketPath() const { return m_socketPath; }

private:
    void serveConnection(int fd);
    bool peerAllowed(const Peer& peer) const;

    bool m_perUser;
    std::string m_folder;
    std::string m_socketPath;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping {false};
    DriveTable m_table;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_activeConnections = 0;
};

} // namespace vmqe
