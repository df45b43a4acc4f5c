#pragma once

// Replaces a file whole or not at all: the bytes go to a temporary file of its own beside the
// target, which is flushed to the disk, closed and renamed over the target, and the folder is
// flushed after the rename. Every step is checked; when one fails before the rename, the target
// is as before, the temporary file is gone and the error says which step failed. A failed flush
// of the folder is reported too: the new file is then in place but may not outlive a crash.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vmq::contracts {

class AtomicReplacement {
public:
    // The temporary file is made at once, with `mode` exactly (no umask), named
    // `.<name>.<tag>XXXXXX` beside the target.
    AtomicReplacement(const std::string& path, mode_t mode, const char* tag = "tmp") : m_path(path)
    {
        const size_t slash = path.find_last_of('/');
        m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string pattern = m_folder + "/." + base + "." + tag + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0) {
            fail("create a temporary file for");
            return;
        }
        m_temporary = name.data();
        if (::fchmod(m_fd, mode) != 0)
            fail("set the mode of");
    }
    ~AtomicReplacement()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed && !m_kept && !m_temporary.empty())
            ::unlink(m_temporary.c_str());
    }
    AtomicReplacement(const AtomicReplacement&) = delete;
    AtomicReplacement& operator=(const AtomicReplacement&) = delete;

    // False once any step has failed; the error then says which.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    int errorNumber() const { return m_errno; }
    // The temporary file, for writers that fill it themselves (check each of their own steps).
    int fd() const { return m_fd; }
    const std::string& temporary() const { return m_temporary; }
    bool replaced() const { return m_renamed; }
    // The temporary file stays when this object goes without having replaced the target: for a
    // caller whose new file must not be lost once something else relies on it.
    void keep() { m_kept = true; }

    bool write(const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        size_t done = 0;
        while (m_ok && done < size) {
            const ssize_t n = ::write(m_fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                return fail("write");
            }
            done += static_cast<size_t>(n);
        }
        return m_ok;
    }
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool setOwner(uid_t uid, gid_t gid)
    {
        if (m_ok && ::fchown(m_fd, uid, gid) != 0)
            return fail("set the owner of");
        return m_ok;
    }
    // Flushes and closes the file; the target is not touched yet. A writer that must wait before
    // the replacement (until the new content has been taken elsewhere) finishes first.
    bool finish()
    {
        if (!m_ok)
            return false;
        if (m_fd < 0)
            return true;
        if (::fsync(m_fd) != 0)
            return fail("flush");
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return fail("close");
        return true;
    }
    // Finishes the file and renames it over the target, then flushes the folder.
    bool commit()
    {
        if (!finish())
            return false;
        if (::rename(m_temporary.c_str(), m_path.c_str()) != 0)
            return fail("rename a temporary file to");
        m_renamed = true;
        const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return fail("open the folder of");
        const bool flushed = ::fsync(folder) == 0;
        const int err = errno;
        ::close(folder);
        errno = err;
        return flushed || fail("flush the folder of");
    }

private:
    bool fail(const char* step)
    {
        const int err = errno;
        m_ok = false;
        m_errno = err;
        m_error = std::string("cannot ") + step + " " + m_path + ": " + std::strerror(err);
        return false;
    }
    std::string m_path, m_folder, m_temporary;
    std::string m_error;
    int m_fd = -1;
    int m_errno = 0;
    bool m_ok = true;
    bool m_renamed = false;
    bool m_kept = false;
};

[[nodiscard]] inline bool writeFileAtomically(const std::string& path, std::string_view text, mode_t mode,
                                              std::string& error)
{
    AtomicReplacement file(path, mode);
    const bool written = file.write(text) && file.commit();
    error = written ? std::string() : file.error();
    return written;
}

} // namespace vmq::contracts
