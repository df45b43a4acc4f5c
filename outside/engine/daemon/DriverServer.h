#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "outside/engine/daemon/DaemonLog.h"
#include "outside/engine/daemon/DriveTable.h"
#include "outside/engine/daemon/DriverWire.h"
#include "outside/engine/daemon/LauncherTie.h"
#include "outside/engine/daemon/Wire.h"

namespace vmqe {

// The daemon's socket: accepts the engine library's connections, checks each peer with
// SO_PEERCRED and answers one request per connection on a thread of its own. Connections are
// bounded (kMaxConnectionsPerUser for each user, kMaxConnections in all; more are closed at
// once), a whole request must arrive within the request time-out (kRequestTimeoutSeconds unless
// the engine settings say otherwise), and a connection whose thread cannot start is closed while
// the daemon goes on. Requests are served from one table: the command, the fields it needs at
// least (checked before its handler runs) and one handler function each.
class DriverServer {
public:
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxConnectionsPerUser = 16;
    static constexpr int kRequestTimeoutSeconds = 5;

    // `perUser`: serve only this user (socket in his runtime folder, folder 0700); otherwise serve
    // every user (machine runtime folder 0755, socket 0666). `log` receives refused and failed
    // requests. A `launcher` makes it the engine of that launcher's session: it listens in the
    // session's own folder, where only the launcher's library looks, and ends with the launcher.
    DriverServer(bool perUser, DaemonLog& log, pid_t launcher = 0);
    // The same with `mounter` in place of the system's (SystemDriveMounter) for the drives.
    DriverServer(bool perUser, DaemonLog& log, pid_t launcher, std::unique_ptr<DriveMounter> mounter);
    ~DriverServer();

    // Binds the socket; false when another daemon answers there already or binding fails.
    [[nodiscard]] bool listen(std::string& error);
    // Serves until stop() or a SHUTDOWN request, then closes every drive.
    void run();
    // Safe from a signal handler.
    void stop();

    const std::string& socketPath() const { return m_socketPath; }

    // Answers the one request that arrives on `fd` from `peer`; run() calls it on a thread of its
    // own for each connection it accepted. `fd` stays open.
    void serveConnection(int fd, const Peer& peer);

private:
    // One request being answered: its connection, its sender, its fields, and which field names
    // what it concerns (for the log; 0 for none).
    struct Exchange {
        int fd;
        const Peer& peer;
        const Message& request;
        size_t pathField;
        std::string_view command() const;
        std::string_view path() const;
    };
    using Handler = void (DriverServer::*)(const Exchange&);
    // A request the daemon serves: at least `fields` fields after the command, refused while the
    // daemon stops when `notWhileStopping`.
    struct Command {
        std::string_view name;
        size_t fields;
        size_t pathField;
        bool notWhileStopping;
        Handler handler;
    };
    static const Command kCommands[];
    // The table's entry for `Request`: its name, fields and path field as the wire gives them,
    // and `handle`, which gets the request decoded.
    template <typename Request, void (DriverServer::*handle)(const Exchange&, const Request&)>
    static constexpr Command served(bool notWhileStopping)
    {
        return {Request::kCommand, Request::kFields, Request::kPathField, notWhileStopping,
                &DriverServer::decoded<Request, handle>};
    }
    // Decodes the request for `handle`; one that does not decode is refused with code 90.
    template <typename Request, void (DriverServer::*handle)(const Exchange&, const Request&)>
    void decoded(const Exchange& x);

    // Sends RESULT `code`; a code other than 0 goes to the log with `path`.
    void answer(const Exchange& x, int code, std::string_view path);
    void answer(const Exchange& x, int code) { answer(x, code, x.path()); }
    void handleStatus(const Exchange& x, const wire::Status& request);
    void handleMount(const Exchange& x, const wire::Mount& request);
    void handleUnmount(const Exchange& x, const wire::Unmount& request);
    void handleList(const Exchange& x, const wire::List& request);
    void handleKillCache(const Exchange& x, const wire::KillCache& request);
    void handleFormat(const Exchange& x, const wire::Format& request);
    void handleShrink(const Exchange& x, const wire::Shrink& request);
    void handleShutdown(const Exchange& x, const wire::Shutdown& request);
    void handleHandOver(const Exchange& x, const wire::HandOver& request);
    void handleRelease(const Exchange& x, const wire::Release& request);
    // The session's engine ends once its launcher is gone, or once it was released and holds no
    // drive any more; true when it is time.
    bool sessionOver();
    bool peerAllowed(const Peer& peer) const;
    // Counts a new connection of `uid`; false when a bound is reached.
    bool admit(uid_t uid);
    void leave(uid_t uid);

    bool m_perUser;
    pid_t m_launcher;
    std::string m_folder;
    std::string m_socketPath;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping {false};
    std::chrono::milliseconds m_requestTimeout {kRequestTimeoutSeconds * 1000};
    DaemonLog& m_log;
    DriveTable m_table;
    LauncherTie m_tie;
    std::atomic<bool> m_releaseWhenIdle {false};
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_activeConnections = 0;
    std::map<uid_t, int> m_connectionsOf;
};

} // namespace vmqe
