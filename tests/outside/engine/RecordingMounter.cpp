/*
 * Fake drive views and file systems that note each step the drive table takes on a drive into a
 * shared MountRecord and answer as that drive's FakeDrive script says. RecordingMounter::makeView
 * gives each view the container descriptor. The view's start learns its letter from the folder
 * name, and every later call of that view and of the file system made by mountFileSystem is keyed
 * on that letter. MountRecord guards the steps, the scripts and the count of live views with one
 * mutex, so a test can rescript a drive while the fakes run on other threads.
 */
#include "RecordingMounter.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

namespace vmqtest {

// The result is a copy taken under the lock, in the order the steps were noted.
std::vector<std::string> MountRecord::steps(char letter) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [l, step] : m_steps)
        if (l == letter)
            out.push_back(step);
    return out;
}

std::string MountRecord::last(char letter) const
{
    // steps takes the lock itself; taking it here as well would deadlock on the non-recursive
    // mutex.
    const auto done = steps(letter);
    return done.empty() ? std::string() : done.back();
}

std::vector<std::string> MountRecord::all() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [l, step] : m_steps)
        out.push_back(std::string(1, l) + " " + step);
    return out;
}

void MountRecord::script(char letter, const FakeDrive& drive)
{
    std::lock_guard lock(m_mutex);
    // This replaces the whole FakeDrive, including queued containerAnswers and any holders or
    // containerStores set earlier.
    m_drives[letter] = drive;
}

void MountRecord::holders(char letter, int count)
{
    std::lock_guard lock(m_mutex);
    // operator[] makes a default FakeDrive for an unscripted letter; a later script call
    // overwrites this count.
    m_drives[letter].holders = count;
}

void MountRecord::containerStores(char letter, bool stores)
{
    std::lock_guard lock(m_mutex);
    m_drives[letter].containerStores = stores;
}

int MountRecord::views() const
{
    std::lock_guard lock(m_mutex);
    return m_views;
}

FakeDrive MountRecord::drive(char letter) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_drives.find(letter);
    // An unscripted letter answers as a default FakeDrive: every step succeeds and nothing holds
    // the volume.
    return it == m_drives.end() ? FakeDrive {} : it->second;
}

bool MountRecord::nextContainerAnswer(char letter)
{
    std::lock_guard lock(m_mutex);
    // Queued answers are used one per flush, front first, and only then containerStores. For
    // example, answers {false, true} with containerStores false give false, true, false, false.
    FakeDrive& d = m_drives[letter];
    if (d.containerAnswers.empty())
        return d.containerStores;
    const bool answer = d.containerAnswers.front();
    d.containerAnswers.pop_front();
    return answer;
}

void MountRecord::note(char letter, const std::string& step)
{
    std::lock_guard lock(m_mutex);
    m_steps.emplace_back(letter, step);
}

void MountRecord::viewMade(int delta)
{
    std::lock_guard lock(m_mutex);
    m_views += delta;
}

namespace {

class FakeView final : public vmqe::DriveView {
public:
    // The count rises here and falls in the destructor, so views() also includes views that never
    // started.
    FakeView(std::shared_ptr<MountRecord> record, int fd) : m_record(std::move(record)), m_fd(fd) { m_record->viewMade(1); }
    ~FakeView() override
    {
        closeContainer();
        // A letter of zero means start never ran, so such a view notes no step.
        if (m_letter)
            m_record->note(m_letter, "gone");
        m_record->viewMade(-1);
    }

    bool start(const std::string& folder, std::string& error) override
    {
        // The table names a drive's view folder after its letter: "<views>/<letter>-...".
        const size_t slash = folder.find_last_of('/');
        // For example, "/x/views/E-1" gives 'E'; a folder with no slash gives its first character.
        m_letter = folder[slash == std::string::npos ? 0 : slash + 1];
        m_record->note(m_letter, "start");
        const FakeDrive d = m_record->drive(m_letter);
        // The throws happen before m_startError is set, so startError() then stays 0.
        if (d.startThrows == FakeDrive::Throw::NoThread)
            throw std::system_error(EAGAIN, std::generic_category(), "no thread for the view");
        if (d.startThrows == FakeDrive::Throw::NoMemory)
            throw std::bad_alloc();
        m_startError = d.startError;
        if (m_startError)
            error = "the view did not start";
        return m_startError == 0;
    }
    int startError() const override { return m_startError; }
    bool flushContainer(int& error) override
    {
        m_record->note(m_letter, "flush container");
        // A revoked view answers true without reading the script, so it consumes no queued answer.
        if (m_revoked || m_record->nextContainerAnswer(m_letter))
            return true;
        error = ENOSPC;
        return false;
    }
    std::string unstoredWrites() const override { return "1 write of 4096 bytes at 0 kept (cause: No space left on device)"; }
    // This never waits: it answers from the holders count at the moment of the call.
    bool waitUntilClosed(int) override { return openCount() == 0; }
    int openCount() const override { return m_record->drive(m_letter).holders; }
    void revoke() override
    {
        m_record->note(m_letter, "revoke");
        m_revoked = true;
        // m_fd becomes -1 here, so the destructor does not close the descriptor a second time.
        closeContainer();
    }
    bool serveRevoked() override { return true; }
    char letter() const { return m_letter; }

private:
    void closeContainer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    std::shared_ptr<MountRecord> m_record;
    int m_fd;
    char m_letter = 0;
    int m_startError = 0;
    bool m_revoked = false;
};

class FakeFileSystem final : public vmqe::DriveFileSystem {
public:
    FakeFileSystem(std::shared_ptr<MountRecord> record, char letter, std::string mountPoint, bool mounted)
        : m_record(std::move(record)), m_letter(letter), m_mountPoint(std::move(mountPoint)), m_mounted(mounted)
    {
    }
    int flush() override
    {
        m_record->note(m_letter, "flush file system");
        return m_record->drive(m_letter).fileSystemFlush;
    }
    int unmount(bool force) override
    {
        m_record->note(m_letter, force ? "unmount forced" : "unmount");
        const FakeDrive d = m_record->drive(m_letter);
        const int error = force ? d.forcedUnmountError : d.unmountError;
        // A failed ordinary unmount leaves the file system mounted.
        if (error == 0 || force)
            m_mounted = false; // a forced unmount detaches whatever it answers
        return error;
    }
    bool mounted() const override { return m_mounted; }
    const std::string& mountPoint() const override { return m_mountPoint; }

private:
    std::shared_ptr<MountRecord> m_record;
    char m_letter;
    std::string m_mountPoint;
    bool m_mounted;
};

} // namespace

std::unique_ptr<vmqe::DriveView> RecordingMounter::makeView(int containerFd, vmqe::OpenedVolume, bool)
{
    return std::make_unique<FakeView>(m_record, containerFd);
}

int RecordingMounter::mountFileSystem(vmqe::DriveView& view, const std::string&, const std::string& mountPoint, uid_t,
                                      gid_t, std::unique_ptr<vmqe::DriveFileSystem>& fileSystem)
{
    // The view must come from this mounter's makeView, since it is cast to FakeView without a
    // check.
    const char letter = static_cast<FakeView&>(view).letter();
    m_record->note(letter, "mount");
    const int code = m_record->drive(letter).mountCode;
    // A file system is handed back even when mounting fails; it then reports itself as not
    // mounted.
    fileSystem = std::make_unique<FakeFileSystem>(m_record, letter, mountPoint, code == 0);
    return code;
}

} // namespace vmqtest
