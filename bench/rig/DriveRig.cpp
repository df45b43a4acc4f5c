/*
 * Shared setup for the drive benchmarks. It starts the engine's driver daemon and loads the engine
 * library's mount, unmount and create entry points. A Stage builds an engine drive next to two
 * ext4 images of the same size: one mounted from a loop device, one reached through a pass-through
 * server. Helpers read a container's sector size and a process's resident memory. Helper processes
 * start through spawnTiedChild, which ties them to their parent's life. superviseRun runs the
 * benchmark's work in a forked worker inside a fresh system root, then reaps or kills whatever the
 * worker left, detaches the mounts below the root and deletes it.
 */
#include "DriveRig.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/LoopDevice.h"
#include "outside/engine/daemon/ToolRunner.h"
#include "outside/engine/daemon/ViewTuning.h"

namespace benchrig {

// The one password used both to create the drive and to open it in Stage.
const char* const kPassword = "bench-passwort";
// Folder of the daemon, the engine library and the pass-through server, read by startDaemon and
// Stage::setUp.
std::string g_binDir = VMQ_BIN_DIR;

// argv[0] must be the program's full path, since execv does no PATH search. If exec fails, the
// child ends with 127.
pid_t spawnTiedChild(const std::vector<std::string>& argv)
{
    // The death signal is set in the child before exec, so the program sees SIGTERM when the
    // process that forked it ends, and no helper outlives the worker.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

// The daemon is started before the library is loaded. The status poll gives it up to 500 tries of
// 10 ms, about 5 s, to answer. A daemon that never answers only shows up later as failing calls.
// Returns -1 when the library cannot be loaded.
pid_t startDaemon(Api& api)
{
    pid_t daemon = spawnTiedChild({g_binDir + "/ZORA1964.sys"});
    int version = 0;
    for (int i = 0; i < 500 && !vmqe::DriverClient().status(version); ++i)
        ::usleep(10000);
    void* lib = ::dlopen((g_binDir + "/ZORA19.dll").c_str(), RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return -1;
    }
    api.mount = reinterpret_cast<decltype(api.mount)>(::dlsym(lib, "KalvoMountWithOffset"));
    api.unmount = reinterpret_cast<decltype(api.unmount)>(::dlsym(lib, "UnMount"));
    api.create = reinterpret_cast<decltype(api.create)>(::dlsym(lib, "CreateNewVolumeEx"));
    return daemon;
}

// Fills the file with one pseudo-random 1 MiB block, repeated, and formats it as ext4. The
// generator has a fixed seed of 1, so every image holds the same bytes on every run while the data
// stays hard to compress.
bool makeImage(const std::string& path, uint64_t bytes)
{
    std::vector<char> block(kMiB);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(block.data() + i, &v, 8);
    }
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    // The last write is cut to what remains: for 2.5 MiB the writes are 1, 1 and 0.5 MiB.
    for (uint64_t done = 0; ok && done < bytes; done += block.size())
        ok = ::write(fd, block.data(), std::min<uint64_t>(block.size(), bytes - done)) > 0;
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    // 4096-byte blocks, no reserved blocks and no discard at format time, so the format does not
    // trim the sectors just written.
    return ok && vmqe::ToolRunner::run({"mkfs.ext4", "-F", "-q", "-m", "0", "-b", "4096", "-E", "nodiscard", path}) == 0;
}

// Reads bytes 20 to 23 of the container as a little-endian 32-bit number: 00 10 00 00 gives 4096.
// A missing or short file leaves the buffer zero and yields 0.
uint32_t containerSectorSize(const std::string& container)
{
    unsigned char b[24] = {};
    std::ifstream(container, std::ios::binary).read(reinterpret_cast<char*>(b), sizeof b);
    return b[20] | b[21] << 8 | b[22] << 16 | static_cast<uint32_t>(b[23]) << 24;
}

// Returns the VmRSS figure of /proc/<pid>/status in KiB, or 0 when the process or the line is
// gone.
uint64_t residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Attaches the image to a loop device with the given logical block size. The view tuning (request
// size and read-ahead) is applied only when the attach succeeded and viewSettings is set. An empty
// device name after a failed attach sends the call to the error path.
bool LoopMount::mount()
{
    vmqe::LoopDevice loop;
    std::string error;
    if (loop.attach(file, false, blockSize, error) && viewSettings)
        loop.tune(vmqe::viewtuning::kMaxRequest, vmqe::viewtuning::kReadAhead);
    if (loop.device().empty() || ::mount(loop.device().c_str(), folder.c_str(), "ext4", 0, "") != 0) {
        std::fprintf(stderr, "cannot mount %s: %s %s\n", file.c_str(), error.c_str(), std::strerror(errno));
        return false;
    }
    return true;  // the mount keeps the loop device; it detaches itself after the unmount
}

bool LoopMount::unmount() { return ::umount2(folder.c_str(), 0) == 0; }

// The drive is created under letter Z, while openDrive later opens it as B, so it appears at
// dosdevices/b:. createSeconds covers only the create call.
bool Stage::setUp(const std::string& root, uint64_t bytes)
{
    container = root + "/bench.vmq";
    driveFolder = root + "/dosdevices/b:";
    int64_t sizeKB = static_cast<int64_t>(bytes / 1024);
    // Not a quick drive: every sector is written when it is made, like the images beside it.
    int32_t fsFlag = 1, reserved = 0, quick = 0, expandable = 0;
    const auto t = std::chrono::steady_clock::now();
    int rc = api.create(container.c_str(), kPassword, "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fsFlag, &reserved,
                        &quick, &reserved, &expandable);
    createSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    if (rc != 0) {
        std::fprintf(stderr, "creating the drive failed with code %d\n", rc);
        return false;
    }
    // Both images get the container's sector size as their block size, so the three drives are
    // compared at the same sector size.
    const uint32_t sectorSize = containerSectorSize(container);
    plain = {root + "/plain.img", root + "/plain", sectorSize};
    passed = {root + "/passthrough-view/volume", root + "/passthrough", sectorSize, true};
    const std::string passImage = root + "/passthrough.img";
    for (const auto& dir : {plain.folder, passed.folder, root + "/passthrough-view"})
        std::filesystem::create_directories(dir);
    if (!makeImage(plain.file, bytes) || !makeImage(passImage, bytes))
        return false;
    // The server is given the second image and the view folder, and the code waits for it to
    // publish "volume" there: up to 500 × 10 ms, about 5 s.
    server = spawnTiedChild({g_binDir + "/drive_bench_passthrough", passImage, root + "/passthrough-view"});
    for (int i = 0; i < 500 && !std::filesystem::exists(passed.file); ++i)
        ::usleep(10000);
    return std::filesystem::exists(passed.file);
}

// Opens the container under letter B with no cache flag and read-write. Any nonzero engine code is
// printed and counts as failure.
bool Stage::openDrive()
{
    int32_t cache = 0, ro = 0;
    int r = api.mount(0, "B", container.c_str(), &cache, &ro, kPassword);
    if (r != 0)
        std::fprintf(stderr, "opening the drive failed with code %d\n", r);
    return r == 0;
}

bool Stage::closeDrive()
{
    int32_t force = 0;
    return api.unmount("B", &force) == 0;
}

// Sends SIGTERM and reaps the server. The pid is then set to -1, so a second call does nothing.
void Stage::stopServer()
{
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    server = -1;
}

namespace {

// Detaches every mount at or below `folder`, deepest first.
void detachMountsBelow(const std::string& folder)
{
    // The fields of a mountinfo line are mount id, parent id, device, root and mount point. The
    // prefix test on folder + "/" keeps a sibling such as "<root>x" out.
    std::vector<std::string> targets;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        fields >> id >> parent >> devno >> root >> mountPoint;
        if (mountPoint == folder || mountPoint.rfind(folder + "/", 0) == 0)
            targets.push_back(mountPoint);
    }
    // Longest paths first, so a mount nested inside another is detached before the one that holds
    // it.
    std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& t : targets)
        ::umount2(t.c_str(), MNT_DETACH);
}

// Scans every numeric entry of /proc and keeps those whose parent pid is `parent`.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid: the command may hold spaces, so count from its closing bracket.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// The worker's pid, read by the signal handler. It stays 0 until the fork has returned, and until
// then the handler forwards nothing.
volatile sig_atomic_t g_worker = 0;

void forwardSignal(int sig)
{
    if (g_worker > 0)
        ::kill(g_worker, sig);
}

} // namespace

// The worker's exit code becomes the return value; a worker ended by a signal gives 1. Everything
// the worker started is waited for or killed before the root is removed.
int superviseRun(const char* name, const std::function<int(const std::string& root)>& work)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "%s mounts drives and needs root\n", name);
        return 1;
    }
    std::string pattern = std::string("/var/tmp/vmq-") + name + "-XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back('\0');
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot make %s: %s\n", pattern.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string root = tmpl.data();
    ::setenv("VMQ_SYSTEM_ROOT", root.c_str(), 1);

    // Orphans of the worker (the daemon, the pass-through server) come to this process.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t worker = ::fork();
    if (worker == 0)
        ::_exit(work(root));
    g_worker = worker;
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    int status = 0;
    // Retries when a forwarded signal interrupts the wait.
    while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever the worker left: its children get a few seconds to end, then they are killed and
    // the mounts detached.
    for (int i = 0; i < 300 && ::waitpid(-1, nullptr, WNOHANG) >= 0; ++i)
        ::usleep(10000);
    for (pid_t child : childrenOf(::getpid()))
        ::kill(child, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    // Runs only after every child is reaped, so no process still holds the mounts being detached.
    detachMountsBelow(root);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace benchrig
