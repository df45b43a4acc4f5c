#pragma once

// A stand-in for the minifilter's port: a real SOCK_SEQPACKET socket at the port's path that
// records every packet and answers each with a scripted status and reply.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vmqtest {

class RecordingPort {
public:
    explicit RecordingPort(const std::string& path);
    ~RecordingPort();

    // The answer to every following request.
    void answer(int32_t status, std::vector<uint8_t> reply = {});
    std::vector<std::vector<uint8_t>> packets();

private:
    void run();
    std::string m_path;
    int m_server = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    int32_t m_status = 0;
    std::vector<uint8_t> m_reply;
    std::vector<std::vector<uint8_t>> m_packets;
};

} // namespace vmqtest
