#include "core/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

SecretFileRead ReadSecretFile(const std::string& path, size_t limit, SecureString& out)
{
    out.wipe();
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return SecretFileRead::OpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return SecretFileRead::NotARegularFile;

    char buffer[4096];
    SecretFileRead result = SecretFileRead::Ok;
    for (;;) {
        // One byte beyond the limit tells a file that is too long.
        const size_t room = limit + 1 - out.size();
        const ssize_t n = ::read(fd.get(), buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = SecretFileRead::ReadFailed;
            break;
        }
        if (n == 0)
            break;
        out.append(std::string_view(buffer, static_cast<size_t>(n)));
        if (out.size() > limit) {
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

} // namespace vmq
