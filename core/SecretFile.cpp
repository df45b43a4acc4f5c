/*
 * Reads a secret of at most `limit` bytes into a SecureString, wiping it first and again on most
 * failures. Both entry points open without blocking and pass the descriptor to readBounded:
 * ReadSecretInput also accepts pipes and similar inputs and bounds the wait with a deadline, while
 * ReadSecretFile takes only regular files and reads without one. Descriptor closes the file on
 * every return.
 */
#include "core/SecretFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vmq {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int64_t nowMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Monotonic, so a change of the wall clock cannot stretch or cut the deadline.
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads up to `limit` bytes from a descriptor opened without blocking; a read that would block
// waits in poll() for what is left of the deadline.
SecretFileRead readBounded(int fd, size_t limit, int64_t deadline, SecureString& out)
{
    char buffer[4096];
    SecretFileRead result = SecretFileRead::Ok;
    for (;;) {
        // One byte beyond the limit tells a file that is too long.
        const size_t room = limit + 1 - out.size();
        const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // With no deadline (0), a read that would block falls through to ReadFailed.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline > 0) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) {
                result = SecretFileRead::TimedOut;
                break;
            }
            pollfd p { fd, POLLIN, 0 };
            // A poll interrupted by a signal just retries the read; what is left of the deadline
            // is recomputed each time.
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
                result = SecretFileRead::ReadFailed;
                break;
            }
            continue;
        }
        if (n < 0) {
            result = SecretFileRead::ReadFailed;
            break;
        }
        if (n == 0)
            break;
        out.append(std::string_view(buffer, static_cast<size_t>(n)));
        if (out.size() > limit) {
            // TooLong keeps the first `limit` bytes; every other failure wipes what was read.
            out.assign(out.view().substr(0, limit));
            result = SecretFileRead::TooLong;
            break;
        }
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    if (result != SecretFileRead::Ok && result != SecretFileRead::TooLong)
        out.wipe();
    return result;
}

} // namespace

SecretFileRead ReadSecretInput(const std::string& path, size_t limit, int timeoutMs, SecureString& out)
{
    out.wipe();
    // O_NOCTTY keeps a terminal from becoming the controlling terminal, and O_NONBLOCK lets a FIFO
    // without a writer open at once.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? SecretFileRead::Missing : SecretFileRead::OpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return SecretFileRead::ReadFailed;
    // A timeout of 0 or less still gives a 1 ms deadline, so a read that would block polls briefly
    // instead of failing outright.
    return readBounded(fd.get(), limit, nowMs() + (timeoutMs > 0 ? timeoutMs : 1), out);
}

SecretFileRead ReadSecretFile(const std::string& path, size_t limit, SecureString& out)
{
    out.wipe();
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return SecretFileRead::OpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return SecretFileRead::NotARegularFile;

    // A regular file never blocks: no deadline.
    return readBounded(fd.get(), limit, 0, out);
}

} // namespace vmq
