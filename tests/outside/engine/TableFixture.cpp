/*
 * Builds a temporary system root for drive-table tests. It picks the users, writes the engine
 * settings, makes the daemon's private state folder, opens its log and creates real volumes for
 * the users. writeSettings rewrites the whole settings file from m_iterations and m_settings, so
 * added lines accumulate and the KDF cost is always the current one.
 */
#include "TableFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "DriverFixture.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "support/OtherUser.h"

namespace vmqtest {

TableFixture::TableFixture()
{
    const bool asRoot = ::geteuid() == 0;
    // As root both users come from unusedUid, with bob's search starting after alice's uid and
    // each user in a group of his own uid; otherwise bob is the next uid in the caller's group.
    const uid_t first = asRoot ? unusedUid(61000) : ::getuid();
    const uid_t second = asRoot ? unusedUid(first + 1) : ::getuid() + 1;
    alice = {first, asRoot ? first : ::getgid(), ::getpid()};
    bob = {second, asRoot ? second : ::getgid(), ::getpid()};
    root = {0, 0, ::getpid()};
    // Root opens a user's drive with that user's rights: the users must reach their folders.
    if (asRoot)
        ::chmod(m_root.path().c_str(), 0711);
    ::mkdir(m_root.sub("engine").c_str(), 0755);
    writeSettings();
    m_stateFolder = m_root.sub("run/engine");
    std::string error;
    // If either step fails, the constructor throws with its error text, so no test runs without a
    // state folder and a log.
    if (!vmqe::paths::ensurePrivateFolder(m_stateFolder, error) || !m_log.open(m_root.sub("driver.log"), error))
        throw std::runtime_error(error);
}

TableFixture::~TableFixture() = default;

std::string TableFixture::logText() const { return readFile(m_root.sub("driver.log")); }

std::string TableFixture::driveList() const { return readFile(m_stateFolder + "/drives.state"); }

void TableFixture::setting(const std::string& section, const std::string& line)
{
    // Each call appends its own section header, so two lines for one section repeat the header.
    m_settings += "[" + section + "]\n" + line + "\n";
    writeSettings();
}

void TableFixture::writeSettings()
{
    // New key slots in this root cost little to derive unless a drive asks for more.
    std::ofstream(m_root.sub("engine/engine.ini"))
        << "[KDF]\nKind=pbkdf2\nPbkdf2Iterations=" << m_iterations << "\n" << m_settings;
}

std::string TableFixture::makeDrive(const vmqe::Peer& owner, const std::string& name, const std::string& key,
                                    unsigned iterations)
{
    const std::string folder = m_root.sub("user-" + std::to_string(owner.uid));
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/" + name;
    vmqe::CreateParams p;
    p.path = path;
    p.sizeBytes = 1024 * 1024;
    p.key = key;
    p.quick = true;
    // The cost is written before createVolume so the new key slots use it, then set back to 1000
    // so later drives stay cheap.
    m_iterations = iterations;
    writeSettings();
    const int made = vmqe::createVolume(p, [](int, int) { return true; });
    m_iterations = 1000;
    writeSettings();
    if (made != 0)
        return std::string();
    // As root, the folder and file are handed to the owner; if that fails, the result is empty as
    // for a failed creation, though the volume stays on disk.
    if (::geteuid() == 0 && (::chown(folder.c_str(), owner.uid, owner.gid) != 0 ||
                             ::chown(path.c_str(), owner.uid, owner.gid) != 0))
        return std::string();
    return path;
}

} // namespace vmqtest
