/*
 * Runs the driver daemon's listening socket. listen() prepares the socket's folder, refuses to
 * start when another daemon already answers, binds, and clears what a dead daemon left. run()
 * polls the listener, a wake pipe and the launcher's tie, admits each connection under a per-user
 * and a total bound, and serves it on a detached thread. serveConnection() reads one framed
 * request, finds its entry in kCommands and runs that entry's handler, which decodes the wire type
 * and sends one answer. stop() only sets a flag and writes to the wake pipe; run() itself closes
 * the socket, waits up to 30 s for open connections, then closes every drive.
 */
#include "outside/engine/daemon/DriverServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "outside/engine/container/EngineSettings.h"
#include "outside/engine/container/ContainerLock.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "outside/engine/daemon/SystemDriveMounter.h"
#include "outside/engine/daemon/Wire.h"

namespace vmqe {

namespace {

// The session folder wins whenever a launcher is given, and the constructor likewise counts a
// launcher as per-user: perUser=false with launcher=4321 gives the session folder and a 0600
// socket.
std::string folderFor(bool perUser, pid_t launcher)
{
    if (launcher > 0)
        return paths::sessionSocketFolder();
    return perUser ? paths::userSocketFolder() : paths::machineSocketFolder();
}

// A successful connect means a live daemon owns the path; a refused connect on a stale socket file
// lets listen() unlink it and bind again.
bool answers(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

// A RESULT answer that carries only `code`.
Message result(int code) { return wire::encode(wire::Result {code}); }

// Sets a whole-second SO_RCVTIMEO or SO_SNDTIMEO, so a single blocked read or write on `fd`
// returns after `seconds`; the setsockopt result is not checked.
void setTimeout(int fd, int option, int seconds)
{
    timeval tv {};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

} // namespace

DriverServer::DriverServer(bool perUser, DaemonLog& log, pid_t launcher)
    : DriverServer(perUser, log, launcher, std::make_unique<SystemDriveMounter>())
{
}

// m_socketPath is built from m_folder, which is declared before it in the class, so the
// initialisation order holds; m_table shares the same folder and the log.
DriverServer::DriverServer(bool perUser, DaemonLog& log, pid_t launcher, std::unique_ptr<DriveMounter> mounter)
    : m_perUser(perUser || launcher > 0), m_launcher(launcher), m_folder(folderFor(perUser, launcher)),
      m_socketPath(m_folder + "/engine.sock"), m_log(log), m_table(m_folder, std::move(mounter), &log)
{
}

// The socket file is unlinked only while this object still holds the listener; run() closes and
// unlinks on its own and resets m_listenFd to -1, so the two never both unlink.
DriverServer::~DriverServer()
{
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
    }
    for (int fd : m_wakePipe)
        if (fd >= 0)
            ::close(fd);
}

bool DriverServer::listen(std::string& error)
{
    // The socket's folder must be ours: a user's own driver only in a private folder, the
    // machine's in one that nobody else may change.
    if (m_perUser) {
        if (!paths::ensurePrivateFolder(m_folder, error))
            return false;
    } else {
        // The machine folder is made 0755, and then any non-empty text from sharedFolderProblem
        // refuses listening.
        if (!paths::ensureFolder(m_folder, 0755)) {
            error = "cannot make " + m_folder;
            return false;
        }
        error = paths::sharedFolderProblem(m_folder);
        if (!error.empty())
            return false;
        ::chmod(m_folder.c_str(), 0755); // every user must reach the socket
        // The engines' container locks, made before any user's own engine looks for them.
        std::string lockProblem;
        // Only root prepares the machine's lock folder, and a failure there is logged without
        // stopping the daemon.
        if (::geteuid() == 0 && !ContainerLock::prepareMachineFolder(lockProblem))
            m_log.note("container locks: " + lockProblem);
    }
    // A session's engine starts only once the one before it has ended: what that one left is then
    // cleared below, never a drive it still serves.
    if (m_launcher > 0 && !m_tie.tie(m_launcher, paths::sessionLockFile(), error))
        return false;
    // A private "views" subfolder is made beside the socket in every mode.
    if (!paths::ensurePrivateFolder(m_folder + "/views", error))
        return false;
    // The probe comes before the unlink, so a running daemon's socket file is never removed from
    // under it.
    if (answers(m_socketPath)) {
        error = "a driver already answers at " + m_socketPath;
        return false;
    }
    ::unlink(m_socketPath.c_str()); // left by a daemon that died
    sockaddr_un addr {};
    // sun_path also needs room for the trailing NUL, which the memcpy below copies as size()+1
    // bytes; a path exactly sizeof(sun_path) long is refused.
    if (m_socketPath.size() >= sizeof(addr.sun_path)) {
        error = "socket path too long: " + m_socketPath;
        return false;
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
    // The backlog of 64 equals kMaxConnections.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listenFd, 64) != 0) {
        error = "cannot listen at " + m_socketPath + ": " + std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    ::chmod(m_socketPath.c_str(), m_perUser ? 0600 : 0666);
    // The wake pipe lets stop() interrupt run()'s poll; being non-blocking, a full pipe only makes
    // stop()'s write fail, with m_stopping already set.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "pipe failed";
        return false;
    }
    m_table.clearLeftovers();
    // The request deadline comes from the settings here, replacing the 5 s default that the header
    // gives m_requestTimeout.
    m_requestTimeout = std::chrono::milliseconds(EngineSettings::requestTimeoutMs());
    return true;
}

void DriverServer::stop()
{
    // The flag is set before the write, so run() sees it whether the byte or its one-second poll
    // time-out wakes it; only an atomic store and write(2) happen here.
    m_stopping = true;
    if (m_wakePipe[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    }
}

// A machine daemon lets every peer through here; checks such as handleShutdown's then apply per
// request.
bool DriverServer::peerAllowed(const Peer& peer) const
{
    // A daemon a user started for himself serves him (and root) only.
    return !m_perUser || peer.uid == ::geteuid() || peer.isRoot();
}

// Both counters change under m_mutex. Example: a uid with 16 open connections has a 17th refused
// even when the total is far below 64.
bool DriverServer::admit(uid_t uid)
{
    std::lock_guard lock(m_mutex);
    if (m_activeConnections >= kMaxConnections || m_connectionsOf[uid] >= kMaxConnectionsPerUser)
        return false;
    ++m_activeConnections;
    ++m_connectionsOf[uid];
    return true;
}

// Each successful admit() needs exactly one leave(). A user whose count reaches zero is erased,
// and the last connection out wakes run()'s final wait.
void DriverServer::leave(uid_t uid)
{
    std::lock_guard lock(m_mutex);
    if (--m_connectionsOf[uid] <= 0)
        m_connectionsOf.erase(uid);
    if (--m_activeConnections == 0)
        m_idle.notify_all();
}

void DriverServer::run()
{
    while (!m_stopping) {
        // The launcher's descriptor is polled only when it is valid: with fd < 0, poll gets just
        // the first two entries.
        pollfd fds[3] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}, {m_tie.launcherFd(), POLLIN, 0}};
        // The one-second time-out lets reap() and sessionOver() run even when nothing arrives.
        int r = ::poll(fds, fds[2].fd >= 0 ? 3 : 2, 1000);
        m_table.reap();
        if (sessionOver())
            break;
        if (r <= 0)
            continue;
        // Any event on the wake pipe ends the loop, ahead of a pending connection.
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // SO_PEERCRED gives the connecting process's uid, gid and pid; a connection whose
        // credentials cannot be read is closed unanswered.
        ucred cred {};
        socklen_t len = sizeof(cred);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            ::close(fd);
            continue;
        }
        Peer peer {cred.uid, cred.gid, cred.pid};
        if (!admit(peer.uid)) {
            ::close(fd);
            m_log.request("CONNECT", peer.uid, "", rc::InUse);
            continue;
        }
        setTimeout(fd, SO_RCVTIMEO, kRequestTimeoutSeconds);
        setTimeout(fd, SO_SNDTIMEO, kRequestTimeoutSeconds);
        try {
            // The thread owns `fd`: it closes it after serveConnection and only then calls
            // leave(), so the connection counts against the bounds until its answer is done.
            std::thread([this, fd, peer] {
                serveConnection(fd, peer);
                ::close(fd);
                leave(peer.uid);
            }).detach();
        } catch (const std::exception&) {
            // No thread for it (a limit of the system): this connection is refused, the drives
            // already open go on being served.
            ::close(fd);
            leave(peer.uid);
            m_log.request("CONNECT", peer.uid, "", rc::NoMemory);
        }
    }
    // Set again however the loop ended, so threads still running refuse notWhileStopping commands.
    m_stopping = true;
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(m_socketPath.c_str());
    {
        std::unique_lock lock(m_mutex);
        // Waits at most 30 s for open connections; the drives are closed afterwards even if some
        // connections are still being served.
        m_idle.wait_for(lock, std::chrono::seconds(30), [this] { return m_activeConnections == 0; });
    }
    m_table.closeAll();
}

std::string_view DriverServer::Exchange::command() const
{
    // A request with an empty command is logged as "?".
    return request.command().empty() ? std::string_view("?") : std::string_view(request.command());
}

std::string_view DriverServer::Exchange::path() const
{
    // Field 0 is the command itself, so pathField 0 means none and gives an empty path.
    return pathField ? std::string_view(request.field(pathField)) : std::string_view();
}

template <typename Request, void (DriverServer::*handle)(const DriverServer::Exchange&, const Request&)>
void DriverServer::decoded(const Exchange& x)
{
    Request request;
    // A request that does not decode into `Request` never reaches its handler.
    if (!wire::decode(x.request, request)) {
        answer(x, rc::BadParameter);
        return;
    }
    (this->*handle)(x, request);
}

// The true flag makes Mount, Format and Shrink refused once the daemon is stopping; the other
// commands are still answered then.
const DriverServer::Command DriverServer::kCommands[] = {
    served<wire::Status, &DriverServer::handleStatus>(false),
    served<wire::Mount, &DriverServer::handleMount>(true),
    served<wire::Unmount, &DriverServer::handleUnmount>(false),
    served<wire::List, &DriverServer::handleList>(false),
    served<wire::KillCache, &DriverServer::handleKillCache>(false),
    served<wire::Format, &DriverServer::handleFormat>(true),
    served<wire::Shrink, &DriverServer::handleShrink>(true),
    served<wire::Shutdown, &DriverServer::handleShutdown>(false),
    served<wire::HandOver, &DriverServer::handleHandOver>(false),
    served<wire::Release, &DriverServer::handleRelease>(false),
};

void DriverServer::serveConnection(int fd, const Peer& peer)
{
    Message request;
    // A deadline for the whole request, not for each read: a byte every few seconds ends here too.
    if (!receiveMessage(fd, request, std::chrono::steady_clock::now() + m_requestTimeout))
        return;
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (request.command() == c.name)
            command = &c;
    // Built before the checks, so even a refused request is logged under its command.
    Exchange x {fd, peer, request, command ? command->pathField : 0};
    // The peer check comes before the command lookup, so a peer that is not allowed gets
    // AccessDenied whatever it sent.
    if (!peerAllowed(peer)) {
        answer(x, rc::AccessDenied, "");
        return;
    }
    if (!command) {
        answer(x, rc::BadParameter, "");
        return;
    }
    // request.size() counts the command too, hence fields + 1: a command that needs 4 fields
    // requires 5.
    if (request.size() < command->fields + 1 || (command->notWhileStopping && m_stopping)) {
        answer(x, rc::BadParameter);
        return;
    }
    // A session's engine whose launcher has gone serves nothing more: it closes and ends.
    m_tie.requestFrom(peer.pid);
    if (m_tie.orphaned()) {
        answer(x, rc::DriverNotReady, "");
        stop();
        return;
    }
    // A thread or memory that cannot be had fails this request, never the daemon.
    try {
        (this->*command->handler)(x);
    } catch (const std::bad_alloc&) {
        // The path field is read from the request already received, so no allocation is needed to
        // find it.
        answer(x, rc::NoMemory, x.path());
    } catch (const std::exception& e) {
        m_log.note(peer.uid, std::string(x.command()) + " failed: " + e.what());
        answer(x, rc::OsError, x.path());
    }
}

void DriverServer::answer(const Exchange& x, int code, std::string_view path)
{
    // Every refusal and failure goes to the log, with the path it concerned; never a key.
    if (code != rc::Ok)
        m_log.request(x.command(), x.peer.uid, path, code);
    // An answer that cannot be sent: the client has gone, and the connection closes.
    (void)sendMessage(x.fd, result(code));
}

void DriverServer::handleStatus(const Exchange& x, const wire::Status&)
{
    (void)sendMessage(x.fd, wire::encode(wire::StatusAnswer {static_cast<int>(EngineSettings::driverVersion())}));
}

void DriverServer::handleMount(const Exchange& x, const wire::Mount& request)
{
    auto r = m_table.mount(x.peer, request.volumeOffset, request.container, request.letter, request.readOnly,
                           request.cache, request.key);
    // A failed mount is logged with container and letter, for example "/data/vol.img (K:)"; the
    // key is never part of the log line.
    if (r.code != rc::Ok)
        m_log.request(x.command(), x.peer.uid, request.container + " (" + request.letter + ":)", r.code);
    (void)sendMessage(x.fd, wire::encode(wire::MountAnswer {r.code, r.readOnly, r.cache}));
}

void DriverServer::handleUnmount(const Exchange& x, const wire::Unmount& request)
{
    answer(x, m_table.unmount(x.peer, request.letter, request.force), std::string(1, request.letter) + ":");
}

void DriverServer::handleList(const Exchange& x, const wire::List&)
{
    wire::ListAnswer answer;
    // The table lists drives for this peer only.
    for (auto& d : m_table.list(x.peer))
        answer.drives.push_back({d.letter, std::move(d.container)});
    (void)sendMessage(x.fd, wire::encode(answer));
}

void DriverServer::handleKillCache(const Exchange& x, const wire::KillCache&)
{
    m_table.killPasswordCache(x.peer);
    (void)sendMessage(x.fd, result(rc::Ok));
}

void DriverServer::handleFormat(const Exchange& x, const wire::Format& request)
{
    // A client that leaves a progress report unanswered has its job cancelled: only its own
    // container is held meanwhile, and not for long.
    const int answerMs = EngineSettings::progressAnswerSeconds() * 1000;
    bool unanswered = false;
    int rc = m_table.format(x.peer, request.container, request.volumeOffset, request.key, request.ntfs,
                            [&](int percent, int phase) {
                                Message reply;
                                if (!sendMessage(x.fd, wire::encode(wire::Progress {percent, phase})) ||
                                    !receiveMessage(x.fd, reply, answerMs)) {
                                    unanswered = true;
                                    return false;
                                }
                                wire::ProgressReply go;
                                // A reply that does not decode cancels the job just as a "stop"
                                // answer does.
                                return wire::decode(reply, go) && go.goOn;
                            });
    if (unanswered)
        m_log.note(x.peer.uid, "FORMAT uid=" + std::to_string(x.peer.uid) + " path=" + request.container +
                   ": no answer to a progress report, job cancelled");
    // The final RESULT follows any number of PROGRESS exchanges on the same connection.
    answer(x, rc);
}

void DriverServer::handleShrink(const Exchange& x, const wire::Shrink& request)
{
    answer(x, m_table.shrink(x.peer, request.container, request.volumeOffset, request.key, request.hiddenBytes));
}

void DriverServer::handleShutdown(const Exchange& x, const wire::Shutdown&)
{
    // Stopping the driver closes everybody's drives: only its own user or root may.
    if (!x.peer.isRoot() && x.peer.uid != ::geteuid()) {
        answer(x, rc::AccessDenied, "");
        return;
    }
    (void)sendMessage(x.fd, result(rc::Ok));
    stop();
}

void DriverServer::handleHandOver(const Exchange& x, const wire::HandOver&)
{
    // HandOver and Release apply only to a session engine, which is tied to a launcher; any other
    // daemon refuses them with code 90.
    if (!m_tie.tied()) {
        answer(x, rc::BadParameter, "");
        return;
    }
    m_tie.handOver();
    (void)sendMessage(x.fd, result(rc::Ok));
}

void DriverServer::handleRelease(const Exchange& x, const wire::Release&)
{
    if (!m_tie.tied()) {
        answer(x, rc::BadParameter, "");
        return;
    }
    // Another program's drive keeps the engine: it ends once the last drive is closed.
    const bool idle = m_table.list(Peer {}).empty();
    (void)sendMessage(x.fd, result(idle ? rc::Ok : rc::InUse));
    if (idle)
        stop();
    else
        m_releaseWhenIdle = true;
}

bool DriverServer::sessionOver()
{
    if (!m_tie.tied())
        return false;
    if (m_tie.orphaned()) {
        m_log.note("the launcher of this session has gone: its drives are closed");
        return true;
    }
    // A released engine ends only when the flag is set and no drive is left; the poll time-out
    // makes this checked at least once a second.
    return m_releaseWhenIdle && m_table.list(Peer {}).empty();
}

} // namespace vmqe
