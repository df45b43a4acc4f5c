#include "DriverFixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "outside/engine/daemon/DriverClient.h"

namespace vmqtest {

DriverFixture::DriverFixture()
{
    // New key slots in this root cost little to derive: the tests make many drives.
    ::mkdir(m_root.sub("engine").c_str(), 0755);
    std::ofstream(m_root.sub("engine/engine.ini")) << "[KDF]\nKind=pbkdf2\nPbkdf2Iterations=1000\n";
}

DriverFixture::~DriverFixture()
{
    stop();
    detachMountsBelow(m_root.path());
}

bool DriverFixture::start()
{
    if (m_pid > 0)
        return true;
    std::string program = std::string(VMQ_BIN_DIR) + "/ZORA1964.sys";
    pid_t pid = ::fork();
    if (pid == 0) {
        const char* argv[] = {program.c_str(), nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    m_pid = pid;
    vmqe::DriverClient client;
    int version = 0;
    for (int i = 0; i < 500; ++i) {
        if (client.status(version))
            return true;
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void DriverFixture::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 3000; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
}

void DriverFixture::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string DriverFixture::letterLink(char letter) const
{
    return m_root.sub(std::string("dosdevices/") + static_cast<char>(std::tolower(letter)) + ":");
}

std::string DriverFixture::mountPoint(char letter) const
{
    return m_root.sub(std::string("run/drives/") + static_cast<char>(std::toupper(letter)));
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace vmqtest
