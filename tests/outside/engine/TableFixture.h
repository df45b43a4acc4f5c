#pragma once

#include <memory>
#include <string>

#include "RecordingMounter.h"
#include "outside/engine/daemon/DaemonLog.h"
#include "outside/engine/daemon/DriveTable.h"
#include "support/TempSystemRoot.h"

namespace vmqtest {

// A system root for the daemon's decisions without mounting anything: cheap key slots, a log
// file, a mounter that records, and two users besides root. Run as root, the users are uids no
// account has, and each one's drives lie in a folder of his own; run as another user, the first
// of them is that user.
class TableFixture {
public:
    TableFixture();
    ~TableFixture();
    TableFixture(const TableFixture&) = delete;
    TableFixture& operator=(const TableFixture&) = delete;

    std::string sub(const std::string& relative) const { return m_root.sub(relative); }
    // The daemon's own folder, for its views and its drive list (made here).
    const std::string& stateFolder() const { return m_stateFolder; }
    vmqe::DaemonLog& log() { return m_log; }
    std::string logText() const;
    // A mounter that records into record(); the record outlives whatever owns the mounter.
    std::unique_ptr<RecordingMounter> mounter() { return std::make_unique<RecordingMounter>(m_record); }
    MountRecord& record() { return *m_record; }
    // Adds `line` to the engine's settings, in the section `section`.
    void setting(const std::string& section, const std::string& line);

    // A new drive of `owner`'s, opened by `key`, in his own folder, its key slots derived with
    // `iterations` of PBKDF2; empty when it could not be made.
    std::string makeDrive(const vmqe::Peer& owner, const std::string& name, const std::string& key,
                          unsigned iterations = 1000);
    // The text of the daemon's drive list (empty when there is none).
    std::string driveList() const;

    vmqe::Peer alice;
    vmqe::Peer bob;
    vmqe::Peer root;

private:
    void writeSettings();

    TempSystemRoot m_root;
    std::string m_stateFolder;
    std::string m_settings;
    unsigned m_iterations = 1000;
    std::shared_ptr<MountRecord> m_record = std::make_shared<MountRecord>();
    vmqe::DaemonLog m_log;
};

} // namespace vmqtest
