/*
 * Manages a private per-run folder for extracted payload files, locked for as long as this run
 * keeps it. create makes the folder with mkdtemp and takes an exclusive flock on a lock file
 * inside it. writeBytes and writeItem refuse to write until create has succeeded. writeItem then
 * reads the written file back against the item's stored size and CRC-32. remove deletes the whole
 * tree and closes the lock, and the destructor calls it. removeLeftOvers deletes same-prefix
 * folders whose lock no running program holds.
 */
#include "installer/ExtractionFolder.h"

#include "installer/TmxStoredItem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace vmq {

namespace {

constexpr const char* LockName = ".lock";

std::string withoutSlash(std::string folder)
{
    // Only trailing slashes are trimmed and "/" itself stays, so "/tmp//" becomes "/tmp" and the
    // joined paths get a single slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool plainName(const std::string& name)
{
    // Allows a single path component only, so a name can never reach outside the folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

bool writeAll(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        // An interrupted write is retried. Any other error, or a write of zero bytes, ends the
        // loop as a failure.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool FileMatches(const std::string& path, uint64_t size, uint32_t crc)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    uLong running = ::crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    std::vector<unsigned char> buffer(1 << 16);
    ssize_t r;
    while ((r = ::read(fd, buffer.data(), buffer.size())) > 0) {
        running = ::crc32(running, buffer.data(), static_cast<uInt>(r));
        total += static_cast<uint64_t>(r);
    }
    ::close(fd);
    // The read loop stops with 0 at end of file or -1 on an error, so r == 0 means the whole file
    // was read.
    return r == 0 && total == size && static_cast<uint32_t>(running) == crc;
}

ExtractionFolder::~ExtractionFolder() { remove(); }

bool ExtractionFolder::create(const std::string& tempFolder, std::string* error)
{
    // Any folder held from an earlier create is deleted first, so an object owns at most one
    // folder.
    remove();
    std::string pattern = withoutSlash(tempFolder) + "/" + m_prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        setError(error, "mkdtemp " + pattern + ": " + std::strerror(errno));
        return false;
    }
    m_path = name.data(); // mkdtemp makes it 0700
    const std::string lock = m_path + "/" + LockName;
    m_lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // removeLeftOvers tests exactly this non-blocking exclusive lock, so another run skips this
    // folder while the descriptor stays open.
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        setError(error, "lock " + lock + ": " + std::strerror(errno));
        remove();
        return false;
    }
    return true;
}

bool ExtractionFolder::writeBytes(const std::string& fileName, const void* bytes, size_t count,
                                  std::string* writtenPath, std::string* error)
{
    // Refusing the lock file's name keeps the lock file from being replaced.
    if (!isCreated() || !plainName(fileName) || fileName == LockName) {
        setError(error, "invalid file name: " + fileName);
        return false;
    }
    const std::string target = m_path + "/" + fileName;
    ::unlink(target.c_str());
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) {
        setError(error, target + ": " + std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, static_cast<const unsigned char*>(bytes), count);
    // A failing close also counts, because a write error can first appear at close.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        setError(error, target + ": write failed");
        ::unlink(target.c_str());
        return false;
    }
    if (writtenPath)
        *writtenPath = target;
    return true;
}

bool ExtractionFolder::writeItem(TmxStoredItem& item, const std::string& fileName, std::string* writtenPath,
                                 std::string* error)
{
    // Taken before unpacking: converting the item re-stores it and records its CRC anew.
    const uint64_t expectedSize = item.FileSize();
    const uint32_t expectedCrc = item.OriginalCrc32();
    std::string target;
    try {
        const std::vector<uint8_t>& bytes = item.UnpackedItemStream();
        if (!writeBytes(fileName, bytes.data(), bytes.size(), &target, error))
            return false;
    } catch (const std::exception& e) {
        setError(error, std::string("item ") + item.Name() + ": " + e.what());
        return false;
    }
    // The file is read back from disk, so this checks what actually landed there and not just the
    // unpacked buffer.
    if (!FileMatches(target, expectedSize, expectedCrc)) {
        setError(error, target + " does not match the stored item " + item.Name());
        ::unlink(target.c_str());
        return false;
    }
    if (writtenPath)
        *writtenPath = target;
    return true;
}

void ExtractionFolder::remove()
{
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec); // symbolic links are removed, never followed
        m_path.clear();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

int ExtractionFolder::removeLeftOvers(const std::string& tempFolder, const std::string& prefix)
{
    const std::string folder = withoutSlash(tempFolder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> candidates;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // mkdtemp adds six characters, so with the default prefix only names of exactly 16
        // characters are candidates.
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6)
            candidates.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& candidate : candidates) {
        struct stat st {};
        // lstat does not follow symbolic links. Only real directories owned by this effective user
        // are touched.
        if (::lstat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        int fd = ::open((candidate + "/" + LockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // A folder without a readable lock file is still removed. When the lock is taken, this
        // call keeps holding it while the folder is deleted.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // a running launcher holds it
            continue;
        }
        std::error_code ec;
        std::filesystem::remove_all(candidate, ec);
        if (fd >= 0)
            ::close(fd);
        // Only removals that report no error are counted.
        if (!ec)
            ++removed;
    }
    return removed;
}

} // namespace vmq
