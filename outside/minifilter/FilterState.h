#pragma once

// What the minifilter holds: each drive's access rules with the guard that carries them out,
// and the redirections (bind mounts). One request at a time (the caller serialises them);
// answers follow PROTOCOL.md.

#include "AccessGuard.h"
#include "AccessRules.h"
#include "RefusalLog.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vmqf {

struct Peer {
    uid_t uid = 0;
    pid_t pid = 0;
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

    int32_t addAccess(const Peer& peer, char letter, const std::wstring& pattern, uint32_t flags);
    int32_t removeAccess(const Peer& peer, char letter, const std::wstring& pattern);
    int32_t removeAccessForDrive(const Peer& peer, char letter);
    int32_t restrictedList(const Peer& peer, void* reply);
    int32_t addRedirection(const Peer& peer, const std::u16string& first, const std::u16string& second);
    int32_t removeRedirection(const Peer& peer, const std::u16string& first);
    int32_t removeRedirectionsForDrive(const Peer& peer, char letter);
    int32_t reparseData(const Peer& peer, void* reply);
    int32_t clearRedirections(const Peer& peer);

    // 0 when the peer may set the letter's rules: root, or the owner of the drive's mount root.
    int32_t mayActOn(const Peer& peer, char letter) const;
    void dropDrive(char letter);
    void detach(Redirection& redirection);
    void updateGuard(char letter, Drive& drive);

    std::vector<std::wstring> m_fileManagers;
    std::map<char, Drive> m_drives;
    std::vector<Redirection> m_redirections;
    RefusalLog m_refusals;
};

} // namespace vmqf
