#pragma once

// What the minifilter holds: each drive's access rules with the guard that carries them out,
// and the redirections (bind mounts); answers follow PROTOCOL.md. Requests may come from several
// threads at once: what is held is locked only for its bookkeeping and a few quick kernel calls,
// never while a request looks along a path, and the looking is bounded (kEntriesPerRequest).

#include "AccessGuard.h"
#include "AccessRules.h"
#include "RefusalLog.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vmqf {

struct Peer {
    uid_t uid = 0;
    pid_t pid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary, as the kernel reported them at connecting
};

class FilterState {
public:
    explicit FilterState(std::vector<std::wstring> fileManagers);
    ~FilterState(); // detaches every redirection
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;

    // One request packet in, the answer packet out (status, then the reply when it has one).
    std::vector<uint8_t> handle(const Peer& peer, const uint8_t* packet, size_t size);

    // The mount table changed: drives whose mount is gone lose their rules and redirections.
    void mountsChanged();

    // Per user: one reply lists at most this many.
    static constexpr size_t kMaxRedirections = 8;
    // Folder entries that one request may read on its way along both of its paths.
    static constexpr size_t kEntriesPerRequest = 65536;

    // Refused requests are logged here, bounded per user.
    RefusalLog& refusals() { return m_refusals; }

private:
    struct Drive {
        AccessRules rules;
        std::unique_ptr<AccessGuard> guard;
        uint64_t mountId = 0;
        uid_t owner = 0;
    };
    struct Redirection {
        uid_t owner = 0;
        char letter = 0;
        std::u16string first;  // as spelled on disk, in the form it was given
        std::u16string second;
        std::string nativeSource;
        int bindFd = -1;       // the bind mount's root
        uint64_t driveMountId = 0;
    };

    // A request the port serves: exactly `payload` bytes after the header, checked before the
    // handler runs; with `replies`, the payload is the caller's buffer and comes back filled.
    struct Command {
        uint32_t name;
        size_t payload;
        bool replies;
        const char* what; // what a refusal of it is logged as
        int32_t (*handler)(FilterState& state, const Peer& peer, const uint8_t* payload, uint8_t* reply);
    };
    static const Command kCommands[];
    static const Command* commandNamed(uint32_t name);

    int32_t addAccess(const Peer& peer, char letter, const std::wstring& pattern, uint32_t flags);
    int32_t removeAccess(const Peer& peer, char letter, const std::wstring& pattern);
    int32_t removeAccessForDrive(const Peer& peer, char letter);
    int32_t restrictedList(const Peer& peer, void* reply);
    int32_t addRedirection(const Peer& peer, const std::u16string& first, const std::u16string& second);
    int32_t removeRedirection(const Peer& peer, const std::u16string& first);
    int32_t removeRedirectionsForDrive(const Peer& peer, char letter);
    int32_t reparseData(const Peer& peer, void* reply);
    int32_t clearRedirections(const Peer& peer);

    // A letter's drive as it is now: its mount root opened once, owner and mount taken from it.
    struct DriveRoot {
        explicit DriveRoot(char letter);
        ~DriveRoot();
        DriveRoot(const DriveRoot&) = delete;
        DriveRoot& operator=(const DriveRoot&) = delete;
        bool named = false; // the letter table has it
        int fd = -1;        // O_PATH
        uid_t owner = 0;
        uint64_t mountId = 0;
    };

    // 0 when the peer may set the letter's rules: root, or the owner of the drive's mount root.
    // With m_lock held.
    int32_t mayActOn(const Peer& peer, char letter, const DriveRoot& root) const;
    void dropDrive(char letter);
    void detach(Redirection& redirection);
    void updateGuard(char letter, Drive& drive);

    std::vector<std::wstring> m_fileManagers;
    mutable std::mutex m_lock; // m_drives and m_redirections
    std::map<char, Drive> m_drives;
    std::vector<Redirection> m_redirections;
    RefusalLog m_refusals;
};

} // namespace vmqf
