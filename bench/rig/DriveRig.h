#pragma once
// What the drive benchmarks share: the engine's library and daemon, ext4 images on loop devices,
// and a supervising parent that removes mounts, loop devices and processes when a run ends.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchrig {

constexpr uint64_t kMiB = 1024 * 1024;
extern const char* const kPassword;

// Where the engine's library, its daemon and the pass-through server are: the build's bin folder,
// or a folder given on the command line (to compare builds).
extern std::string g_binDir;

struct Api {
    int32_t (*mount)(int64_t, const char*, const char*, int32_t*, int32_t*, const char*);
    int32_t (*unmount)(const char*, int32_t*);
    int32_t (*create)(const char*, const char*, const char*, int64_t*, void*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
};

// Children started with this die with the worker, so the supervisor finds none left behind.
pid_t spawnTiedChild(const std::vector<std::string>& argv);
// Starts the daemon and waits until it answers; loads the library's exports into `api`.
pid_t startDaemon(Api& api);

// An image written in full before the file system is made, as the drive is when it is created: on
// a thinly provisioned disk (a virtual machine's) the first read of newly allocated blocks is several
// times slower than later ones, and it must not favour one path. mkfs must not discard it again.
bool makeImage(const std::string& path, uint64_t bytes);
// The sector size stored in a container's header (bytes 20..23, little-endian).
uint32_t containerSectorSize(const std::string& container);
uint64_t residentKiB(pid_t pid);

// A loop device over `file` with ext4 mounted from it at `folder`.
struct LoopMount {
    std::string file, folder;
    uint32_t blockSize = 0;
    bool viewSettings = false;  // the loop settings of the engine's view (the pass-through path)
    bool mount();
    bool unmount();
};

// The three ways to one ext4 file system the benchmarks compare: an encrypted drive (letter B) of
// the daemon, a plain image on loop, and an image served unchanged by the pass-through server.
struct Stage {
    Api api {};
    std::string container, driveFolder;
    LoopMount plain, passed;
    pid_t server = -1;
    double createSeconds = 0;  // of the drive, written in full and formatted
    // Makes the drive and the two images of `bytes` each below `root` and starts the server.
    bool setUp(const std::string& root, uint64_t bytes);
    bool openDrive();
    bool closeDrive();
    void stopServer();
};

// Runs `work` (given the temporary system root, set as VMQ_SYSTEM_ROOT) in a worker process as
// root, and cleans up whatever it leaves, also when it fails or is interrupted.
int superviseRun(const char* name, const std::function<int(const std::string& root)>& work);

} // namespace benchrig
