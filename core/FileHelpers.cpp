/*
 * Wraps POSIX file calls into the helpers the header declares: file sizes, folder listings, path
 * text, disk space, copying and attribute letters. Every listing goes through entriesOf, which
 * returns names sorted and without "." and "..". It throws when a folder cannot be opened, and
 * each caller either catches that or lets it escape. Each descriptor opened here is held by Fd, so
 * early returns close it. Whole-file reads and writes are left to AtomicFile, copying to
 * contracts::AtomicReplacement, and disk space to DriveLetters.
 */
#include "core/FileHelpers.h"

#include "contracts/AtomicFile.h"
#include "core/TextHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/DriveLetters.h"

#include <QIODevice>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace vmq {

namespace {

// Owns one descriptor and closes it on destruction. -1 means none, so the result of a failed open
// can be wrapped directly. Copying is deleted so that a descriptor is never closed twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        throw std::runtime_error(folder + ": cannot be read");
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    // readdir gives no defined order, so sorting by bytes makes listings and "first match" results
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::string& folder, const std::string& name)
{
    // For the root, "/" with "a" gives "/a" rather than "//a".
    return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

std::string lowered(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// These are errors that a later attempt may not meet again; any other errno ends the retries at
// once.
bool transient(int err) { return err == EINTR || err == EBUSY || err == ETXTBSY || err == EAGAIN; }

// Up to three attempts, 50 ms apart, for errors that may pass.
int openWithRetries(const std::string& path, int flags, mode_t mode = 0)
{
    // Attempts 0, 1 and 2 give at most three opens and two pauses. On the last failure, errno is
    // still the one set by open.
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || attempt == 2 || !transient(errno))
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool windowsStyle(const std::string& text)
{
    // A backslash anywhere, or a colon as the second character as in "C:", marks the text as a
    // Windows path.
    return text.find('\\') != std::string::npos || (text.size() >= 2 && text[1] == ':');
}

} // namespace

int64_t FileSizeOnDisk(const std::string& path)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0)
        return -1;
    const off_t size = st.st_size;
    int64_t sum = 0;
    off_t pos = 0;
    // Adds up the data ranges between holes. Example: a 1 MiB file written only in its first 4096
    // bytes gives data 0 and hole 4096, so the sum is 4096 and pos is 4096. The next SEEK_DATA
    // fails with ENXIO, and the result is 4096. An empty file skips the loop and gives 0.
    while (pos < size) {
        off_t data = ::lseek(f.fd, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;               // only a hole is left
            return size;             // the file system cannot tell: all of it counts
        }
        off_t hole = ::lseek(f.fd, data, SEEK_HOLE);
        if (hole < 0)
            return size;
        sum += hole - data;
        pos = hole;
    }
    return sum;
}

int64_t FileSizeByName(const std::string& pathOrPattern)
{
    size_t slash = pathOrPattern.find_last_of('/');
    // Example: "/x*" gives folder "/" and name "x*"; "data/a?.bin" gives "data" and "a?.bin"; a
    // bare "a*" searches ".".
    std::string folder = slash == std::string::npos ? "." : pathOrPattern.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? pathOrPattern : pathOrPattern.substr(slash + 1);
    struct stat st;
    // Without "*" or "?", the path is taken literally, and a folder counts as no file.
    if (name.find_first_of("*?") == std::string::npos)
        return ::stat(pathOrPattern.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? st.st_size : 0;
    try {
        // Names are tried in sorted order, and the first one that matches and can be stat'ed gives
        // the size. An unreadable folder is caught here and gives 0.
        for (const std::string& e : entriesOf(folder))
            if (MatchesWildcard(name, e) && ::stat(joined(folder, e).c_str(), &st) == 0)
                return st.st_size;
    } catch (const std::exception&) {
    }
    return 0;
}

bool IsFolderEmpty(const std::string& folder)
{
    try {
        return entriesOf(folder).empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::string FileToString(const std::string& path)
{
    std::string bytes, error;
    // The error text that AtomicFile fills in becomes the exception message.
    if (!AtomicFile::read(path, bytes, &error))
        throw std::runtime_error(error);
    return bytes;
}

void StringToFile(const std::string& text, const std::string& path)
{
    std::string error;
    if (!AtomicFile::write(path, text, &error))
        throw std::runtime_error(error);
}

std::string StreamToString(QIODevice& stream)
{
    // A random-access device is read from its start, whatever its current position; a sequential
    // one is read from wherever it is.
    if (!stream.isSequential())
        stream.seek(0);
    const QByteArray all = stream.readAll();
    return std::string(all.constData(), static_cast<size_t>(all.size()));
}

void StringToStream(QIODevice& stream, const std::string& text)
{
    // Writing starts at offset 0 on a random-access device.
    if (!stream.isSequential())
        stream.seek(0);
    stream.write(text.data(), static_cast<qint64>(text.size()));
}

void CollectFiles(const std::string& folder, int& count, std::vector<std::string>& list, const FileFoundCallback& onFile,
                  const FolderEnteredCallback& onFolder, void* folderArgument, bool recursive)
{
    // The folder callback sees each folder before its entries, the starting one included, and
    // every subfolder on a recursive walk.
    if (onFolder)
        onFolder(folder, folderArgument);
    // entriesOf throws for any folder it cannot open, a subfolder too, and that ends the whole
    // walk.
    for (const std::string& name : entriesOf(folder)) {
        const std::string full = joined(folder, name);
        struct stat st;
        // Entries that stat cannot reach, such as a link whose target is gone, are skipped. stat
        // follows links, so a link to a folder is treated as a folder.
        if (::stat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive)
                CollectFiles(full, count, list, nullptr, onFolder, folderArgument, true);
            continue;
        }
        list.push_back(full);
        ++count;
        if (onFile)
            onFile(name, folder, st.st_size);
    }
}

bool FindFilesByMasks(const std::string& folder, const std::string& masks, int& count, bool recursive,
                      std::vector<std::string>& list)
{
    std::vector<std::string> all;
    int collected = 0;
    try {
        // The whole tree is listed first. If any folder cannot be read, count becomes -1, list
        // stays unchanged and the result is still true.
        CollectFiles(folder, collected, all, nullptr, nullptr, nullptr, recursive);
    } catch (const std::exception&) {
        count = -1;
        return true;
    }
    std::vector<std::string> patterns;
    // Masks are split at ";", empty ones are dropped, and each is lowered like the names so that
    // matching ignores ASCII case.
    for (const std::string& m : TKVStringPlus::SplitByChar(masks, ';', true))
        if (!m.empty())
            patterns.push_back(lowered(m));
    // list is appended to, not cleared; count counts only this call's matches.
    count = 0;
    for (const std::string& f : all) {
        // Only the name after the last "/" is matched, so "/d/Sub/A.VMQ" is tested as "a.vmq". The
        // break adds a file once even when several masks match it.
        const std::string name = lowered(f.substr(f.find_last_of('/') + 1));
        for (const std::string& p : patterns)
            if (MatchesWildcard(p, name)) {
                list.push_back(f);
                ++count;
                break;
            }
    }
    return true;
}

std::string FileNameOfPath(const std::string& path)
{
    // Both separators count, so "C:\\d\\f.txt" and "/d/f.txt" both give "f.txt".
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderOfPath(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string AddTrailingBackslash(const std::string& text)
{
    if (text.empty() || text.back() == '\\' || text.back() == '/')
        return text;
    // Example: "C:\\data" gets "\\" and "/home/u" gets "/". An empty text, or one already ending
    // in a separator, comes back unchanged.
    return text + (windowsStyle(text) ? "\\" : "/");
}

std::string RemoveTrailingBackslash(const std::string& text)
{
    // Removes one separator only. A text of two characters or fewer, such as "/" or "a/", is
    // returned as it is.
    if (text.size() > 2 && (text.back() == '\\' || text.back() == '/'))
        return text.substr(0, text.size() - 1);
    return text;
}

bool GetDiskSpaceOfLetter(char letter, int64_t& total, int64_t& freeBytes)
{
    return DriveLetters::diskSpace(letter, &total, &freeBytes);
}

bool GetDiskSpaceOfPath(const std::string& path, int64_t& total, int64_t& freeBytes)
{
    return DriveLetters::diskSpaceOfPath(path, &total, &freeBytes);
}

int64_t DiskFreeBytes(char letter)
{
    int64_t total = 0, freeBytes = 0;
    // Failure is reported as -1, and the out values are ignored.
    return DriveLetters::diskSpace(letter, &total, &freeBytes) ? freeBytes : -1;
}

int64_t DiskTotalBytes(char letter)
{
    int64_t total = 0, freeBytes = 0;
    return DriveLetters::diskSpace(letter, &total, &freeBytes) ? total : -1;
}

bool CopyFileWithProgress(const std::string& source, const std::string& target, const CopyProgress& progress)
{
    Fd in(openWithRetries(source, O_RDONLY));
    struct stat src;
    // Fails for a source that cannot be opened and for a folder.
    if (in.fd < 0 || ::fstat(in.fd, &src) != 0 || S_ISDIR(src.st_mode))
        return false;
    struct stat dst;
    // Device and inode are compared, so a hard link or another path to the source is caught too.
    if (::stat(target.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return false; // the same file: copying would empty it
    const int64_t size = src.st_size;
    if (progress)
        progress(size, 0);

    // The permission bits, including setuid, setgid and sticky, are carried over. Any return
    // before commit leaves the target as it was.
    contracts::AtomicReplacement out(target, src.st_mode & 07777);
    std::vector<char> block(65536);
    int64_t copied = 0;
    while (out.ok()) {
        // Reads in 64 KiB blocks. An interrupted read is retried, and any other read error fails
        // the copy.
        ssize_t n = ::read(in.fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!out.write(block.data(), static_cast<size_t>(n)))
            return false;
        copied += n;
        if (progress && !progress(size, copied))
            return false; // cancelled: the temporary file goes with `out`
    }
    // Only commit puts the new content at the target name, so the result is whether that
    // replacement succeeded.
    return out.commit();
}

std::string FileAttributeLetters(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    std::string letters;
    const bool folder = S_ISDIR(st.st_mode);
    // Only a regular file counts as archive, so a folder gets "D" without "A".
    if (S_ISREG(st.st_mode))
        letters += 'A';
    {
        // O_NONBLOCK keeps the open from waiting on a FIFO or device. When the flags cannot be
        // read, "C" is simply left out.
        Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        int flags = 0;
        if (f.fd >= 0 && ::ioctl(f.fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL))
            letters += 'C';
    }
    if (folder)
        letters += 'D';
    std::string name = path;
    // Example: "/home/u/.cache/" loses its trailing slashes, leaves ".cache" and gets "H". "." and
    // ".." never count as hidden.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    name = name.substr(name.find_last_of('/') + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        letters += 'H';
    // Read-only means no write bit for owner, group or others.
    if ((st.st_mode & 0222) == 0)
        letters += 'R';
    return letters;
}

bool FileHasAttributeLetters(const std::string& path, const std::string& letters)
{
    // The letters are searched as one substring. A hidden, read-only, uncompressed regular file
    // gives "AHR", so "HR" matches but "AR" does not. An empty letters text matches any path.
    return lowered(FileAttributeLetters(path)).find(lowered(letters)) != std::string::npos;
}

int FileAccessLevel(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    // A file with no write bit gives 1 without being opened for writing.
    if (FileHasAttributeLetters(path, "R"))
        return 1;
    // A lease is granted only while no other descriptor has the file open (a write lease) or
    // open for writing (a read lease): the nearest thing to opening it exclusively.
    auto exclusive = [&](int flags, int lease) {
        Fd f(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK));
        if (f.fd < 0)
            return false;
        // A granted lease is given back at once; only the fact that it was granted matters.
        if (::fcntl(f.fd, F_SETLEASE, lease) == 0) {
            ::fcntl(f.fd, F_SETLEASE, F_UNLCK);
            return true;
        }
        if (errno == EAGAIN || errno == EBUSY)
            return false;
        // No leases here (another owner, a network file system): an advisory lock must do.
        return ::flock(f.fd, (lease == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    };
    // Level 2 needs a write lease on a read-write open. Failing that, a read lease on a read-only
    // open gives 1.
    if (exclusive(O_RDWR, F_WRLCK))
        return 2;
    if (exclusive(O_RDONLY, F_RDLCK))
        return 1;
    return 0;
}

} // namespace vmq
