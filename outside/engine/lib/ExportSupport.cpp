/*
 * Helpers the exports share: header reads and changes under file locks, chunked copies between
 * container files with progress, and files written under a temporary name and renamed into place.
 * HeaderAccess opens the container, takes its lock (shared to read, exclusive to change) and only
 * then reads through HeaderStore. TempTarget makes a file beside its target; the caller writes
 * through file(), and commit() syncs, renames and flushes the folder, while without a commit the
 * destructor deletes the file.
 */
#include "ExportSupport.h"

#include "container/HeaderStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace vmqe {

// Null, relative paths and those whose length reaches PATH_MAX are refused.
bool isAbsolutePath(const char* p) { return p && p[0] == '/' && std::strlen(p) < PATH_MAX; }

int HeaderAccess::read(const char* path, int64_t offset, VolumeHeader& out)
{
    if (offset < 0)
        return rc::OutOfRange;
    ContainerFile f;
    if (int r = f.open(path, ContainerFile::ReadOnly))
        return r;
    if (int r = f.lockShared())
        return r;
    return HeaderStore::read(f, uint64_t(offset), out);
}

int HeaderAccess::modify(const char* path, int64_t offset, const std::function<int(VolumeHeader&)>& change)
{
    if (offset < 0)
        return rc::OutOfRange;
    ContainerFile f;
    if (int r = f.open(path, ContainerFile::ReadWrite))
        return r;
    if (int r = f.lockExclusive())
        return r;
    VolumeHeader h;
    // Read, change and write all happen under one exclusive lock, so no other writer can come
    // between them.
    if (int r = HeaderStore::read(f, uint64_t(offset), h))
        return r;
    // A nonzero answer from `change` stops here and nothing is written.
    if (int r = change(h))
        return r;
    return HeaderStore::write(f, uint64_t(offset), h);
}

int copyRange(const ContainerFile& from, uint64_t fromPos, ContainerFile& to, uint64_t toPos, uint64_t length,
              const ProgressFn& progress, uint64_t doneBefore, uint64_t total)
{
    std::vector<uint8_t> buf(1 << 20);
    int last = -1;
    for (uint64_t done = 0; done < length;) {
        size_t n = size_t(std::min<uint64_t>(buf.size(), length - done));
        if (!from.read(fromPos + done, buf.data(), n) || !to.write(toPos + done, buf.data(), n))
            return rc::OsError;
        done += n;
        // With doneBefore 0 and total 4 MiB, the first 1 MiB chunk gives 25; a total of 0 gives
        // 100.
        int percent = total ? int((doneBefore + done) * 100 / total) : 100;
        // The callback runs only when the percentage moves, not once per chunk.
        if (percent != last) {
            last = percent;
            if (progress && !progress(percent, 2))
                return rc::Cancelled;
        }
    }
    return rc::Ok;
}

namespace {

// Removes what an interrupted earlier write of `target` left beside it ("<name>.part-XXXXXX").
void removeStaleParts(const std::string& target)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".part-";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Only names of exactly the prefix plus six characters, the part mkstemp fills, qualify.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st {};
        std::string path = dir + "/" + name;
        // lstat never follows a link; only regular files of the effective user are deleted.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

} // namespace

TempTarget::TempTarget(const std::string& target, unsigned mode) : m_target(target)
{
    removeStaleParts(target);
    std::string pattern = target + ".part-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        m_error = resultOfErrno(errno);
        return;
    }
    // The mode is set explicitly, masked to permission and special bits.
    const bool modeSet = ::fchmod(fd, mode & 07777) == 0;
    // errno is kept before close can overwrite it.
    const int err = errno;
    ::close(fd);
    m_temp = buf.data();
    if (!modeSet) {
        m_error = resultOfErrno(err);
        return;
    }
    Target t;
    t.file = m_temp;
    m_error = m_file.open(t, ContainerFile::ReadWrite);
}

TempTarget::~TempTarget()
{
    // After a failed fchmod m_temp is set, so that file is removed too.
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
}

int TempTarget::commit()
{
    // The data is synced before the rename, so the target name never points at unsynced data.
    if (!m_file.sync() || ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return rc::OsError;
    // Marked before the folder sync: the rename happened, so the destructor must not unlink even
    // if that sync fails.
    m_committed = true;
    // The rename lasts only once the folder is on the disk too.
    const size_t slash = m_target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return rc::OsError;
    const bool flushed = ::fsync(dfd) == 0;
    ::close(dfd);
    return flushed ? rc::Ok : rc::OsError;
}

} // namespace vmqe
