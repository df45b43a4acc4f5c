/*
 * Finds files whose names match a mask list, on a worker thread. TBaseScanner::Execute starts a
 * TScanThread with a copy of the settings. The thread's run builds the masks, picks folders by
 * strategy, and walks them. Each find and progress step goes back to the owner through
 * FOwnerCall.Run, which does not run once the scan is cancelled. When the thread finishes, a
 * queued ScanFinished collects its counts and error, calls OnProcessDone, and deletes it. For zip
 * files, the entry names are read straight from the archive's central directory. Stop and the
 * destructors end a scan through FOwnerCall.Cancel.
 */
#include "core/FScanner.h"

#include "core/DiskInfo.h"
#include "core/TextHelpers.h"
#include "platform/DriveLetters.h"

#include <QCursor>
#include <QGuiApplication>

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vmq {

namespace {

// These are zip format values. A split marker as the first four bytes means a spanned archive. The
// end record has a fixed size of 22 bytes, and its comment length is a 16-bit field.
constexpr uint32_t SplitMarker = 0x08074B50;
constexpr uint32_t EndRecordSignature = 0x06054B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr size_t EndRecordSize = 22;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t LongestComment = 65535;

// Zip numbers are little-endian.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }

// Reads exactly `size` bytes at `offset`; false on a short read.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried. End of file or any other error ends the read
        // with false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Names that DOS, OS/2 and Windows tools write are in the OEM code page (850 here).
std::string OemToUtf8(const std::string& oem)
{
    iconv_t cd = ::iconv_open("UTF-8", "CP850");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return oem;
    // Four output bytes per input byte leave room for the longest UTF-8 sequence. If iconv cannot
    // open or convert, the raw bytes are returned unchanged.
    std::string out(oem.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(oem.data());
    size_t inLeft = oem.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t r = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return oem;
    out.resize(out.size() - outLeft);
    return out;
}

std::string WithoutFolders(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // For example, "/a" + "b" gives "/a/b", "/" + "b" gives "/b", and "" + "b" gives "b".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsDriveText(const std::string& text)
{
    return text.size() >= 2 && text[1] == ':' && DriveLetters::normalisedLetter(text[0]) != 0;
}

std::string NativeFolder(const std::string& text)
{
    if (IsDriveText(text))
        return DriveLetters::nativePath(text);
    return text;
}

bool DriveSelected(char letter, TScanDrives drives)
{
    // Drive types without a case here are never scanned.
    switch (DriveTypeOfLetter(letter)) {
    case dtFloppy:
        return drives & ScanDriveBit(sdFloppy);
    case dtFixed:
        return drives & ScanDriveBit(sdHard);
    case dtNetwork:
        return drives & ScanDriveBit(sdNetwork);
    case dtCDROM:
        return drives & ScanDriveBit(sdCDROM);
    case dtRAM:
        return drives & ScanDriveBit(sdRAM);
    default:
        return false;
    }
}

uint32_t AttributesOf(const std::string& name, const struct stat& st)
{
    uint32_t attr = 0;
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (!name.empty() && name[0] == '.')
        attr |= faHidden;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else if (S_ISREG(st.st_mode))
        attr |= faArchive;
    return attr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TBaseScanner::TBaseScanner(QObject* parent)
    : QObject(parent)
{
    // The default handlers forward to the virtual hooks. Assigning a new function replaces that
    // routing.
    OnProcess = [this](int64_t count, int64_t size, const std::string& current, int64_t currentSize, int64_t currentPos) {
        DoProcess(count, size, current, currentSize, currentPos);
    };
    OnFileFound = [this](const std::string& name, const std::string& path, uint32_t attr, int64_t size, const QDateTime& time) {
        DoFileFound(name, path, attr, size, time);
    };
}

TBaseScanner::~TBaseScanner()
{
    if (FThread) {
        // Terminate only cancels; wait then blocks until run has returned.
        FThread->Terminate();
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
    SetWaitCursor(false);
}

void TBaseScanner::SetWaitCursor(bool shown)
{
    // This only works in a GUI application. The FWaitCursor check keeps the override pushes and
    // restores paired, since each setOverrideCursor needs exactly one restore.
    if (shown == FWaitCursor || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    FWaitCursor = shown;
    if (shown)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

TScanThread* TBaseScanner::CreateScanThread() { return new TScanThread(this, FSettings); }

void TBaseScanner::Execute()
{
    // Only one scan runs at a time. Execute during a scan does nothing.
    if (FThread)
        return;
    FErrorText.clear();
    FThread = CreateScanThread();
    // Queued, so ScanFinished runs on the scanner's thread after the worker ends.
    connect(FThread, &QThread::finished, this, &TBaseScanner::ScanFinished, Qt::QueuedConnection);
    FThread->start(FPriority);
}

void TBaseScanner::Stop()
{
    if (FThread)
        FThread->Terminate();
}

void TBaseScanner::ScanFinished()
{
    TScanThread* thread = FThread;
    if (!thread)
        return;
    // Waiting makes sure run has returned before its results are read and the thread is deleted.
    thread->wait();
    // A scan stopped or failed while it read an archive leaves no wait cursor behind.
    SetWaitCursor(false);
    if (thread->Failed())
        FErrorText = thread->Current();
    const int64_t count = thread->Count(), size = thread->TotalSize();
    if (OnProcessDone)
        OnProcessDone(count, size);
    // FThread is still set while OnProcessDone runs, so an Execute called from inside it returns
    // without starting a scan.
    FThread = nullptr;
    delete thread;
}

// ---------------------------------------------------------------------------------------------

TScanThread::TScanThread(TBaseScanner* owner, TScanSettings settings)
    : FOwner(owner)
    , FSettings(std::move(settings))
    , FOwnerCall(owner)
{
}

TScanThread::~TScanThread()
{
    // Cancelling first means no owner call queued after this point reaches the owner; then run is
    // joined.
    FOwnerCall.Cancel();
    wait();
}

bool TScanThread::MatchesAny(const std::string& name) const
{
    return std::any_of(FMasks.begin(), FMasks.end(), [&](const TMultiMask& m) { return m.Mask().Matches(name); });
}

void TScanThread::run()
{
    try {
        std::string files = FSettings.Files;
        // Adding "*.zip" lets archives match even when Files does not name them.
        if (FSettings.IncludeZip)
            files += ";*.zip";
        // The list is split on ';', spaces are trimmed, and empty parts are dropped. For example,
        // "*.vmq; *.zip ;" gives "*.vmq" and "*.zip".
        for (const std::string& part : TKVStringPlus::SplitByChar(files, ';', false)) {
            size_t begin = 0;
            while (begin < part.size() && part[begin] == ' ')
                ++begin;
            std::string mask = part.substr(begin);
            while (!mask.empty() && mask.back() == ' ')
                mask.pop_back();
            if (!mask.empty())
                FMasks.emplace_back(mask);
        }
        switch (FSettings.ScanStrategy) {
        case ssGlobal:
            // Each letter A to Z that is in use and whose drive type has its bit in ScanDrives is
            // scanned from its mount point.
            for (char letter = 'A'; letter <= 'Z'; ++letter)
                if (DriveLetters::isUsed(letter) && DriveSelected(letter, FSettings.ScanDrives))
                    ScanFolder(DriveLetters::mountPoint(letter));
            break;
        case ssSpecifiedDisk:
            // Only the first character of Directory is used, and a text that is not a drive scans
            // nothing.
            if (IsDriveText(FSettings.Directory))
                ScanFolder(DriveLetters::mountPoint(FSettings.Directory[0]));
            break;
        case ssSpecifiedDir:
            for (const std::string& part : TKVStringPlus::SplitByChar(FSettings.Directory, ';', true)) {
                // A letter that names no drive names no folder.
                const std::string folder = part.empty() ? std::string() : NativeFolder(part);
                if (!folder.empty())
                    ScanFolder(folder);
            }
            break;
        }
    } catch (const std::exception& e) {
        FFailed = true;
        FCurrent = e.what();
    }
}

void TScanThread::ScanFolder(const std::string& folder)
{
    // Checked on entry so that recursion stops after a cancel or a failure.
    if (FFailed || FOwnerCall.Cancelled())
        return;
    FCurrent = folder;
    TBaseScanner* owner = FOwner;
    // The counts are copied, because the lambda runs later on the owner's side.
    const int64_t count = FCount, size = FSize;
    // Not run when the scan was cancelled: the scan then stops at its next step.
    (void)FOwnerCall.Run([owner, count, size, folder] {
        if (owner->OnProcess)
            owner->OnProcess(count, size, folder, 0, 0);
    });

    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened is skipped without an error.
    if (!dir)
        return;
    const uint32_t all = faReadOnly | faHidden | faSysFile | faVolumeID | faDirectory | faArchive;
    const bool any = FSettings.Attributes & FileAttributeBit(tfaAnyFile);
    // tfaAnyFile asks for all bits, and then mask == all selects every non-folder. Otherwise every
    // requested bit must be present. With the default archive bit, a regular file (32) qualifies
    // and a folder (16) does not.
    const uint32_t mask = any ? all : (FSettings.Attributes & all);
    while (!FOwnerCall.Cancelled() && !FFailed) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = Join(folder, name);
        struct stat own {};
        if (::lstat(path.c_str(), &own) != 0)
            continue;
        struct stat st = own;
        // A link reports what it points at but is never entered.
        if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &st) != 0)
            continue;
        const uint32_t attr = AttributesOf(name, st);
        const bool isFolder = attr & faDirectory;
        const bool qualifies = mask == all ? !isFolder : (attr & mask) == mask;
        const QDateTime time = QDateTime::fromSecsSinceEpoch(st.st_mtime).toLocalTime();
        bool reported = false;
        if (qualifies && MatchesAny(name)) {
            static const TMask zipFiles("*.zip");
            if (FSettings.IncludeZip && !isFolder && zipFiles.Matches(name))
                ReportZip(name, folder, attr, st.st_size, time);
            else
                ReportFile(name, folder, attr, st.st_size, time);
            reported = true;
        }
        // A folder not already reported through the masks is reported when the directory attribute
        // is asked for.
        if (isFolder && !reported && (FSettings.Attributes & FileAttributeBit(tfaDirectory)))
            ReportFile(name, folder, attr, st.st_size, time);
        // The check uses lstat's mode, so only real directories are entered, never links to them,
        // and link cycles cannot loop.
        if (isFolder && FSettings.Recursive && S_ISDIR(own.st_mode))
            ScanFolder(path);
    }
    ::closedir(dir);
}

void TScanThread::ReportFile(const std::string& name, const std::string& folder, uint32_t attr, int64_t size,
    const QDateTime& time)
{
    ++FCount;
    FSize += size;
    TBaseScanner* owner = FOwner;
    // Not run when the scan was cancelled: the scan then stops at its next step.
    (void)FOwnerCall.Run([owner, name, folder, attr, size, time] {
        if (owner->OnFileFound)
            owner->OnFileFound(name, folder, attr, size, time);
    });
}

void TScanThread::ReportZip(const std::string& name, const std::string& folder, uint32_t attr, int64_t size,
    const QDateTime& time)
{
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0)
        return;
    TBaseScanner* owner = FOwner;
    std::vector<std::string> entries;
    {
        // Restored as soon as the directory is read, also when reading it fails or throws.
        struct WaitCursor {
            TOwnerThreadCall& call;
            TBaseScanner* owner;
            // This destructor resets the cursor on every exit from the block.
            ~WaitCursor() { call.Run([o = owner] { o->SetWaitCursor(false); }); }
        } wait { FOwnerCall, owner };
        // A stopped scan starts reading no further archive.
        if (!FOwnerCall.Run([owner] { owner->SetWaitCursor(true); }))
            return;
        if (!ListZipEntries(Join(folder, name), entries))
            return;
    }
    for (const std::string& entry : entries) {
        if (FOwnerCall.Cancelled())
            return;
        if (entry.empty() || !MatchesAny(entry))
            continue;
        ++FCount;
        // Each matching entry adds the whole archive's size, so three matching entries add 3 ×
        // size.
        FSize += size;
        const bool reported = FOwnerCall.Run([owner, name, folder, attr, size, time, entry] {
            if (owner->OnZipFileFound)
                owner->OnZipFileFound(name, folder, attr, size, time, entry);
        });
        // Stops as soon as a report no longer reaches the owner.
        if (!reported)
            return;
    }
}

bool TScanThread::ListZipEntries(const std::string& file, std::vector<std::string>& names)
{
    names.clear();
    // O_NOFOLLOW refuses a link as the final path component.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    unsigned char head[4];
    // Files shorter than an end record, and split archives, are refused.
    if (length < EndRecordSize || !ReadAt(fd, 0, head, 4) || U32(head) == SplitMarker)
        return false;

    // The end record: at its place without a comment, else the last "PK\5\6" within reach.
    uint64_t endAt = length - EndRecordSize;
    unsigned char end[EndRecordSize];
    if (!ReadAt(fd, endAt, end, EndRecordSize))
        return false;
    if (U32(end) != EndRecordSignature) {
        const uint64_t window = std::min<uint64_t>(length, EndRecordSize + LongestComment);
        std::string tail(window, '\0');
        if (!ReadAt(fd, length - window, tail.data(), window))
            return false;
        // The search starts at window - 22 so that a whole record fits after any hit. For a
        // 100-byte file, the window is 100 and the search starts at 78.
        const size_t found = tail.rfind(std::string("PK\x05\x06", 4), window - EndRecordSize);
        if (found == std::string::npos)
            return false;
        endAt = length - window + found;
        std::memcpy(end, tail.data() + found, EndRecordSize);
    }
    // This disk's number and the central directory's disk number must agree, which means the
    // archive is on a single disk.
    if (U16(end + 4) != U16(end + 6))
        return false;
    // The entry count is at offset 10 and the central directory's start offset is at 16.
    const unsigned total = U16(end + 10);
    uint64_t at = U32(end + 16);
    std::vector<std::string> listed;
    for (unsigned i = 0; i < total; ++i) {
        unsigned char header[CentralHeaderSize];
        // Every header, name, extra field and comment lies before the end record.
        if (at + CentralHeaderSize > endAt || !ReadAt(fd, at, header, CentralHeaderSize)
            || U32(header) != CentralHeaderSignature)
            return false;
        // The lengths of the name, the extra field and the comment are at offsets 28, 30 and 32.
        const size_t nameLength = U16(header + 28), extraLength = U16(header + 30), commentLength = U16(header + 32);
        const uint64_t next = at + CentralHeaderSize + nameLength + extraLength + commentLength;
        if (next > endAt)
            return false;
        std::string name(nameLength, '\0');
        if (!ReadAt(fd, at + CentralHeaderSize, name.data(), nameLength))
            return false;
        // The host is the high byte of "version made by": 0 is MS-DOS, 6 is OS/2 HPFS and 11 is
        // NTFS. Flag bit 11 (0x0800) marks UTF-8 names.
        const unsigned host = header[5];
        const bool utf8 = U16(header + 8) & 0x0800;
        if (!utf8 && (host == 0 || host == 6 || host == 11))
            name = OemToUtf8(name);
        // Backslashes become slashes so that WithoutFolders strips either kind of folder. A folder
        // entry such as "a/" gives an empty name, which ReportZip skips.
        std::replace(name.begin(), name.end(), '\\', '/');
        listed.push_back(WithoutFolders(name));
        at = next;
    }
    // names is filled only after every header has been read. Any failure leaves it empty, as it
    // was cleared at the start.
    names = std::move(listed);
    return true;
}

} // namespace vmq
