/*
 * Each check answers OpenStep::Go or OpenStep::Stop carrying the matching refusal text from
 * m_texts. File presence is decided by the predicate handed to the constructor, compression by
 * IsNtfsCompressed, and slot availability by the index the caller passes in.
 */
#include "core/DriveOpenChecks.h"

#include "core/DriveFileChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

DriveOpenChecks::DriveOpenChecks(OpenRefusalTexts texts, Presence present)
    : m_texts(std::move(texts))
    , m_present(std::move(present))
{
}

OpenStep DriveOpenChecks::FilePresent(const std::string& file) const
{
    return m_present(file) ? OpenStep::Go() : OpenStep::Stop(m_texts.gone);
}

OpenStep DriveOpenChecks::NotCompressed(const std::string& file) const
{
    return IsNtfsCompressed(file) ? OpenStep::Stop(m_texts.compressed) : OpenStep::Go();
}

OpenStep DriveOpenChecks::SlotFree(int firstFreeSlot) const
{
    // A negative slot index means there is no free slot.
    return firstFreeSlot >= 0 ? OpenStep::Go() : OpenStep::Stop(m_texts.noFreeSlot);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileOrReadablePath(const std::string& path)
{
    if (IsRegularFile(path))
        return true;
    // A path that is not a regular file still counts when it opens read-only without blocking and
    // can seek to 0. A block device passes this test, while a pipe fails at the lseek.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool positioned = ::lseek(fd, 0, SEEK_SET) == 0;
    ::close(fd);
    return positioned;
}

} // namespace vmq
