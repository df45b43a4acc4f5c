#include "installer/SystemFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmq {

namespace {

void setError(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool SystemFileWriter::WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SystemFileWriter::Write(const std::string& target, const std::vector<uint8_t>& bytes, mode_t mode,
                             std::string* error)
{
    return writeFrom(-1, &bytes, target, mode, error);
}

bool SystemFileWriter::Copy(const std::string& source, const std::string& target, mode_t mode, std::string* error)
{
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, source);
        return false;
    }
    bool ok = writeFrom(fd, nullptr, target, mode, error);
    ::close(fd);
    return ok;
}

bool SystemFileWriter::writeFrom(int sourceFd, const std::vector<uint8_t>* bytes, const std::string& target,
                                 mode_t mode, std::string* error)
{
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        setError(error, target);
        return false;
    }
    const std::string folder = folderOf(target);
    std::string name = target + ".XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, name);
        return false;
    }
    bool ok = true;
    if (bytes) {
        ok = WriteAll(fd, bytes->data(), bytes->size());
    } else {
        uint8_t buffer[1 << 16];
        ssize_t r;
        while (ok && (r = ::read(sourceFd, buffer, sizeof(buffer))) != 0) {
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            ok = WriteAll(fd, buffer, static_cast<size_t>(r));
        }
    }
    if (ok && ::geteuid() == 0)
        ok = ::fchown(fd, 0, 0) == 0;
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(name.c_str(), target.c_str()) != 0) {
        setError(error, target);
        ::unlink(name.c_str());
        return false;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool SystemFileWriter::Remove(const std::string& target, std::string* error)
{
    if (::unlink(target.c_str()) == 0 || errno == ENOENT)
        return true;
    setError(error, target);
    return false;
}

} // namespace vmq
