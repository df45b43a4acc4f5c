#include "credentials/KeyFileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vmq {

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A key file reached through a link is replaced where the link points, as AtomicFile does.
std::string resolved(const std::string& path)
{
    struct stat st {};
    char buf[PATH_MAX];
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), buf))
        return buf;
    return path;
}

bool failed(std::string* error, const std::string& what, const std::string& path)
{
    if (error)
        *error = "cannot " + what + " " + path + ": " + std::strerror(errno);
    return false;
}

bool writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

KeyFileReplacement::~KeyFileReplacement() { Discard(); }

KeyFileReplacement::KeyFileReplacement(KeyFileReplacement&& other) noexcept
    : m_target(std::move(other.m_target)), m_waiting(std::exchange(other.m_waiting, std::string()))
{
}

KeyFileReplacement& KeyFileReplacement::operator=(KeyFileReplacement&& other) noexcept
{
    if (this != &other) {
        Discard();
        m_target = std::move(other.m_target);
        m_waiting = std::exchange(other.m_waiting, std::string());
    }
    return *this;
}

bool KeyFileReplacement::Write(const std::string& target, const SecureString& image, KeyFileReplacement& out,
                               std::string* error)
{
    out.Discard();
    const std::string real = resolved(target);
    const size_t slash = real.find_last_of('/');
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    std::string pattern = folderOf(real) + "/." + base + ".neuXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(error, "create a file beside", real);
    const std::string waiting = name.data();
    // A key file is a secret: readable by its owner only.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, image.data(), image.size()) && ::fsync(fd) == 0;
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(waiting.c_str());
        errno = written ? errno : err;
        return failed(error, "write", waiting);
    }
    out.m_target = real;
    out.m_waiting = waiting;
    return true;
}

bool KeyFileReplacement::Commit(std::string* error)
{
    if (!Pending())
        return true;
    // Taken out first: from here on the waiting file is never removed.
    const std::string waiting = std::exchange(m_waiting, std::string());
    if (::rename(waiting.c_str(), m_target.c_str()) != 0)
        return failed(error, "rename " + waiting + " to", m_target);
    const int folder = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return failed(error, "open the folder of", m_target);
    const bool flushed = ::fsync(folder) == 0;
    const int err = errno;
    ::close(folder);
    errno = err;
    return flushed || failed(error, "flush the folder of", m_target);
}

void KeyFileReplacement::Discard()
{
    if (!m_waiting.empty())
        ::unlink(m_waiting.c_str());
    m_waiting.clear();
}

} // namespace vmq
