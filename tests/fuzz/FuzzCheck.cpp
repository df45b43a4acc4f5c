/*
 * Creates a uniquely named empty file under TMPDIR (or /tmp when that is unset or empty) and
 * unlinks it on destruction; each write replaces the whole content, and any failure aborts through
 * fail().
 */
#include "FuzzCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace vmqfuzz {

ScratchFile::ScratchFile(const char* tag)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/vmq-fuzz-" + tag + "-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        fail("mkstemp", __FILE__, __LINE__);
    ::close(fd);
    m_path = pattern;
}

ScratchFile::~ScratchFile() { ::unlink(m_path.c_str()); }

void ScratchFile::write(const void* data, size_t size) const
{
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        fail("open scratch file", __FILE__, __LINE__);
    const auto* p = static_cast<const char*>(data);
    // Short writes are resumed until every byte is out; a zero or negative count aborts.
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            fail("write scratch file", __FILE__, __LINE__);
        p += n;
        size -= size_t(n);
    }
    ::close(fd);
}

} // namespace vmqfuzz
