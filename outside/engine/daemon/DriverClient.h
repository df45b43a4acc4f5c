#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/engine/daemon/DriverWire.h"

namespace vmqe {

struct MountRequest {
    uint64_t volumeOffset = 0;
    std::string container;
    char letter = 0;
    bool readOnly = false;
    bool cache = false;
    bool fixed = false;
};

// The engine library's side of the driver: one connection per request, to the per-user daemon
// if one answers, else to the machine's; the launcher's library (and one that loaded a driver for
// its session) asks the engine of the launcher's session first. Nothing is sent before the
// listener proved to be root or this user (SO_PEERCRED), and the per-user and session sockets
// count only in a private folder of this user.
// No daemon (or none to trust): every call reports code 17.
class DriverClient {
public:
    // Percent and phase of a long operation; false cancels it.
    using Progress = std::function<bool(int percent, int phase)>;

    [[nodiscard]] bool status(int& version);
    [[nodiscard]] int mount(const MountRequest& request, std::string_view key, bool& readOnly, bool& cache);
    [[nodiscard]] int unmount(char letter, bool force);
    [[nodiscard]] int listDrives(std::vector<MountedDrive>& drives);
    [[nodiscard]] int killPasswordCache();
    [[nodiscard]] int format(const std::string& container, uint64_t volumeOffset, std::string_view key, bool ntfs,
               const Progress& progress);
    [[nodiscard]] int shrink(const std::string& container, uint64_t volumeOffset, std::string_view key, uint64_t hiddenBytes);
    [[nodiscard]] int shutdown();

    // Whether requests go to the engine of the launcher's session first.
    static void preferSessionEngine(bool prefer);
    static bool prefersSessionEngine();

    // Starts the engine of this process's session from `executable`, tied to this process, and
    // waits until it answers. A leftover one whose launcher is gone is ended first, and one that
    // is still ending is waited for. Returns 0 (also when the session's engine answers already)
    // or 81. `pid` receives the started process.
    [[nodiscard]] static int startDaemon(const std::string& executable, pid_t& pid);
    // Ends a session engine whose launcher is gone (it closes its drives) and waits for one that
    // is ending; nothing when the session's engine serves a launcher or awaits a hand-over.
    static void settleSessionEngine();
    // Waits for a daemon this process started to end; true when it did.
    [[nodiscard]] static bool waitForExit(pid_t pid, int timeoutMs);
    // The session's engine passes to the program this one starts next.
    [[nodiscard]] static int handOverSessionEngine();
    // Asks the session's engine to end. One that holds no drive ends at once, and is waited for
    // (`started` when this process started it); one that holds a drive ends by itself once its
    // last drive is closed. 0 also when none runs.
    [[nodiscard]] static int releaseSessionEngine(pid_t started, int timeoutMs);

    // Why the last connection of this process passed over a listener; empty when none was refused.
    static std::string lastRefusal();

private:
    [[nodiscard]] static int connectToDaemon();
    [[nodiscard]] static int connectToOwnDaemon();
    [[nodiscard]] static int connectToSessionEngine();
    [[nodiscard]] static bool sessionEngineAnswers();
};

} // namespace vmqe
