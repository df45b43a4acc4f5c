// launcher_bench: how long the portable launcher takes from its start until the files of a
// drive given with "-v=" are readable under its letter (extracting, loading the engine,
// starting the driver for the session, deriving the key, mounting), beside the engine's own
// opening of the same drive with a driver that already runs. Everything happens in a fresh
// system root with no engine installed; nothing is left behind.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The password for creating the drive, for the engine's mounts and, through the key file, for the
// launcher.
const char* const Password = "Bench-Passwort-2026";
const char* const Content = "benchmark file";

// The engine library's entry points, resolved by load(); load reports success only if all four
// symbols were found.
struct Engine {
    void* handle = nullptr;
    int32_t (*GetDriverStatus)() = nullptr;
    int32_t (*KalvoMountWithOffset)(int64_t, const char*, const char*, int32_t*, int32_t*, const char*) = nullptr;
    int32_t (*UnMount)(const char*, int32_t*) = nullptr;
    int32_t (*CreateNewVolumeEx)(const char*, const char*, const char*, int64_t*, void*, int32_t, int32_t, int32_t,
                                 int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*,
                                 int32_t*) = nullptr;
    // Call once before anything else. The library stays loaded for the whole run.
    bool load()
    {
        handle = ::dlopen(VMQ_BIN_DIR "/ZORA19.dll", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        GetDriverStatus = reinterpret_cast<decltype(GetDriverStatus)>(::dlsym(handle, "GetDriverStatus"));
        KalvoMountWithOffset = reinterpret_cast<decltype(KalvoMountWithOffset)>(::dlsym(handle, "KalvoMountWithOffset"));
        UnMount = reinterpret_cast<decltype(UnMount)>(::dlsym(handle, "UnMount"));
        CreateNewVolumeEx = reinterpret_cast<decltype(CreateNewVolumeEx)>(::dlsym(handle, "CreateNewVolumeEx"));
        return GetDriverStatus && KalvoMountWithOffset && UnMount && CreateNewVolumeEx;
    }
};

// Returns the child's pid, or -1 if the fork failed. If execv fails the child exits with 127.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// A missing or unreadable file gives an empty string, which never equals Content.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Checks the condition every 2 ms until it holds (true) or the timeout passes (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ignores pids of zero or less, since kill(-1) would signal every process it may reach.
void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Rounds come from the first argument. Zero, a negative number or text yields 1; with no
    // argument the default is 5.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/vmq-launcher-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    // Every path below this is inside the fresh system root. QT_QPA_PLATFORM=offscreen lets the
    // launcher start without a display.
    const std::string root = pattern;
    ::setenv("VMQ_SYSTEM_ROOT", root.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(root + "/stick");
    std::filesystem::create_directories(root + "/tmp");
    const std::string drive = root + "/stick/bench.vmq";
    const std::string key = root + "/stick/key.txt";
    std::ofstream(key) << Password;
    // Where the mounted drive's files appear under letter Z; both loops read datei.txt through it.
    const std::string link = root + "/dosdevices/z:";
    int failures = 0;

    Engine engine;
    if (!engine.load()) {
        std::fprintf(stderr, "engine library not found in %s\n", VMQ_BIN_DIR);
        return 1;
    }
    // Making the drive needs a driver: one for the machine, stopped again before the launcher runs.
    pid_t daemon = spawn(VMQ_BIN_DIR "/ZORA1964.sys", {});
    // Waits up to 10 s for the daemon to answer with status 0.
    if (!waitUntil([&] { return engine.GetDriverStatus() == 0; }, 10s)) {
        std::fprintf(stderr, "driver daemon did not start\n");
        stop(daemon);
        return 1;
    }
    // 64 × 1024 KB is the 64 MB the report names; `reserved` is passed in two argument places.
    int64_t sizeKB = 64 * 1024;
    int32_t fs = 1, reserved = 0, quick = 1, expandable = 0, cache = 0, ro = 0, force = 1;
    // The drive is mounted right after it is made, so the test file can be written into it and
    // read back in every round.
    if (engine.CreateNewVolumeEx(drive.c_str(), Password, "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fs, &reserved,
                                 &quick, &reserved, &expandable) != 0
        || engine.KalvoMountWithOffset(0, "Z", drive.c_str(), &cache, &ro, Password) != 0) {
        std::fprintf(stderr, "could not make the drive\n");
        stop(daemon);
        return 1;
    }
    std::ofstream(link + "/datei.txt") << Content;
    // force = 1 closes the drive even if files are still open.
    engine.UnMount("Z", &force);

    // The engine alone, with its driver already running: mount until the file reads back.
    std::vector<double> engineTimes;
    for (int i = 0; i < rounds; ++i) {
        // Each engine round times the mount and the read-back of the test file.
        const auto t0 = Clock::now();
        if (engine.KalvoMountWithOffset(0, "Z", drive.c_str(), &cache, &ro, Password) != 0
            || readFile(link + "/datei.txt") != Content) {
            ++failures;
            // A failed round is counted but neither timed nor unmounted.
            continue;
        }
        engineTimes.push_back(ms(Clock::now() - t0));
        engine.UnMount("Z", &force);
    }
    // The engine's daemon is stopped here, so the launcher has to start a driver of its own.
    stop(daemon);

    // The launcher from its start, with no driver running and nothing installed.
    std::vector<double> launcherTimes, exitTimes;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        // The launcher gets the key file and the drive on its command line. Its readiness is
        // judged only by the file turning readable.
        pid_t launcher = spawn(VMQ_BIN_DIR "/Vagant/VMQuorVagant", { "-ts", "-se", "-nw", "-k=" + key, "-v=" + drive });
        const bool opened = waitUntil([&] { return readFile(link + "/datei.txt") == Content; }, 120s);
        const auto t1 = Clock::now();
        // SIGTERM, then waiting for the process: the exit time covers the launcher's shutdown.
        stop(launcher);
        const auto t2 = Clock::now();
        // A round is clean only if the drive link is gone and no entry whose name begins with
        // "VMQVagant-" is left in root/tmp.
        bool clean = !std::filesystem::exists(link);
        for (auto& e : std::filesystem::directory_iterator(root + "/tmp"))
            clean = clean && e.path().filename().string().rfind("VMQVagant-", 0) != 0;
        if (!opened || !clean) {
            ++failures;
            continue;
        }
        launcherTimes.push_back(ms(t1 - t0));
        exitTimes.push_back(ms(t2 - t1));
    }

    // Takes the times by value and sorts them. The median is the element at size/2, so with 4
    // rounds it is the third smallest.
    auto report = [](const char* what, std::vector<double> v) {
        if (v.empty()) {
            std::printf("%-58s no successful round\n", what);
            return;
        }
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("%-58s median %8.1f ms  min %8.1f ms  mean %8.1f ms  (%zu rounds)\n", what, v[v.size() / 2],
                    v.front(), sum / double(v.size()), v.size());
    };
    std::printf("launcher_bench: 64 MB drive, ext4, default key derivation, %d rounds\n", rounds);
    report("VMQuorVagant start -> file readable (no driver running)", launcherTimes);
    report("VMQuorVagant SIGTERM -> ended, drive closed, files gone", exitTimes);
    report("engine alone, driver running: mount -> file readable", engineTimes);
    std::printf("%-58s not measured: the main program cannot open a drive from its command line yet\n",
                "VMQuor8 opening the same drive");

    std::filesystem::remove_all(root);
    // Exit code 2 means at least one round failed in either loop.
    return failures == 0 ? 0 : 2;
}
