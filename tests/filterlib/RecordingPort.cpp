/*
 * Serves a Unix SOCK_SEQPACKET socket at a given path on a background thread, recording each
 * request packet and answering it with the status and reply last set through answer(). The
 * constructor binds and starts the thread, and answer() and packets() share state with that thread
 * under m_mutex. The destructor wakes the thread through a pipe before closing and unlinking.
 */
#include "RecordingPort.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vmqtest {

RecordingPort::RecordingPort(const std::string& path) : m_path(path)
{
    // Binding fails if the socket's folder is missing, so the folder is made first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    m_server = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_server < 0 || ::bind(m_server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_server, 8) != 0 || ::pipe(m_stop) != 0)
        throw std::runtime_error("recording port: cannot listen on " + path);
    ::chmod(path.c_str(), 0666);
    m_thread = std::thread([this] { run(); });
}

RecordingPort::~RecordingPort()
{
    // The byte on the pipe ends run()'s poll loop; join() would wait forever without it.
    [[maybe_unused]] ssize_t w = ::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_server);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
    ::unlink(m_path.c_str());
}

void RecordingPort::answer(int32_t status, std::vector<uint8_t> reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_reply = std::move(reply);
}

std::vector<std::vector<uint8_t>> RecordingPort::packets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

void RecordingPort::run()
{
    pollfd fds[2] = {{m_server, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && !fds[1].revents) {
        const int client = ::accept(m_server, nullptr, nullptr);
        if (client < 0)
            continue;
        // SEQPACKET keeps message boundaries, so one recv takes one whole request of up to 65536
        // bytes; each connection is answered once and then closed.
        std::vector<uint8_t> packet(65536);
        const ssize_t n = ::recv(client, packet.data(), packet.size(), 0);
        if (n >= 0) {
            packet.resize(static_cast<size_t>(n));
            std::vector<uint8_t> out(4);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_packets.push_back(packet);
                // The answer is the status's four bytes in host order, followed by the scripted
                // reply bytes.
                std::memcpy(out.data(), &m_status, 4);
                out.insert(out.end(), m_reply.begin(), m_reply.end());
            }
            ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

} // namespace vmqtest
