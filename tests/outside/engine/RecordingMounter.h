#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/engine/daemon/DriveMounter.h"

namespace vmqtest {

// How the recording mounter's drive of one letter behaves. A test changes it at any time; each
// call reads it afresh.
struct FakeDrive {
    int startError = 0;               // errno of a view that does not start (ENOMEM, EAGAIN)
    enum class Throw { Nothing, NoThread, NoMemory } startThrows = Throw::Nothing; // what its start throws
    int mountCode = 0;                // result of mounting its file system (rc::BadFormat, ...)
    int fileSystemFlush = 0;          // errno of the file system's write-out
    bool containerStores = true;      // whether the container takes what was written
    std::deque<bool> containerAnswers; // the next container flushes' answers, before containerStores
    int unmountError = 0;             // errno of an ordinary unmount (EBUSY: files open)
    int forcedUnmountError = 0;       // errno of a forced one
    int holders = 0;                  // files that still hold the volume after the detach
};

// What the recording mounter saw and is told to do, shared with the test (the table owns the
// mounter).
class MountRecord {
public:
    // The steps done to the drive of `letter`, in order: "start", "mount", "flush file system",
    // "flush container", "unmount", "unmount forced", "revoke", "gone".
    std::vector<std::string> steps(char letter) const;
    // The last of them; empty when there is none.
    std::string last(char letter) const;
    // Every step of every drive, as "<letter> <step>".
    std::vector<std::string> all() const;
    // The behaviour of the drive of `letter`; changing it needs no lock between requests.
    void script(char letter, const FakeDrive& drive);
    void holders(char letter, int count);
    void containerStores(char letter, bool stores);
    // Views that exist (started or not, lingering included).
    int views() const;

    // For the fakes.
    FakeDrive drive(char letter) const;
    bool nextContainerAnswer(char letter);
    void note(char letter, const std::string& step);
    void viewMade(int delta);

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<char, std::string>> m_steps;
    std::map<char, FakeDrive> m_drives;
    int m_views = 0;
};

// A mounter that mounts nothing: its views and file systems record what the drive table asks
// of them and answer as their drive's FakeDrive says. The container's descriptor is held like a
// real view holds it, until the view is revoked or goes.
class RecordingMounter : public vmqe::DriveMounter {
public:
    explicit RecordingMounter(std::shared_ptr<MountRecord> record) : m_record(std::move(record)) {}

    std::unique_ptr<vmqe::DriveView> makeView(int containerFd, vmqe::OpenedVolume volume, bool readOnly) override;
    [[nodiscard]] int mountFileSystem(vmqe::DriveView& view, const std::string& staging, const std::string& mountPoint,
                                      uid_t owner, gid_t group, std::unique_ptr<vmqe::DriveFileSystem>& fileSystem) override;

private:
    std::shared_ptr<MountRecord> m_record;
};

} // namespace vmqtest
