// smallfile_bench [threads] [files per thread] [file KiB] [flush: 1 or 0] [rounds] [bin folder]:
// many small files on an open encrypted drive beside the same ext4 on a plain image on loop and on
// an image served unchanged by the pass-through server, all in one folder. Each thread creates its
// files (written, flushed with fsync before the close when asked), then they are read back after
// the file system was closed and opened again, then deleted. The paths take turns, round after
// round; the medians in files/s and MB/s and their ratios are printed, one line per figure.
//
// Runs as root; everything lives in a temporary system root, cleaned up by the supervising parent.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rig/DriveRig.h"

namespace {

using namespace benchrig;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Load {
    int threads = 4;
    int files = 3000;
    size_t bytes = 4096;
    bool flush = true;
};

// Runs `work(thread)` on every thread at once; false when one of them failed.
bool onThreads(int threads, const std::function<bool(int)>& work)
{
    std::atomic<bool> ok {true};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            if (!work(t))
                ok = false;
        });
    for (auto& th : pool)
        th.join();
    return ok;
}

std::string fileName(const std::string& folder, int thread, int i)
{
    return folder + "/t" + std::to_string(thread) + "/f" + std::to_string(i);
}

bool createFiles(const std::string& folder, const Load& load)
{
    return onThreads(load.threads, [&](int t) {
        std::vector<char> data(load.bytes, static_cast<char>('A' + t));
        if (!std::filesystem::create_directory(folder + "/t" + std::to_string(t)))
            return false;
        for (int i = 0; i < load.files; ++i) {
            const std::string name = fileName(folder, t, i);
            int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0) {
                std::fprintf(stderr, "cannot create %s: %s\n", name.c_str(), std::strerror(errno));
                return false;
            }
            bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
            ok = ok && (!load.flush || ::fsync(fd) == 0);
            if (!ok)
                std::fprintf(stderr, "cannot write %s: %s\n", name.c_str(), std::strerror(errno));
            ok = ::close(fd) == 0 && ok;
            if (!ok)
                return false;
        }
        return true;
    });
}

bool readFiles(const std::string& folder, const Load& load)
{
    return onThreads(load.threads, [&](int t) {
        std::vector<char> data(load.bytes + 1);
        for (int i = 0; i < load.files; ++i) {
            int fd = ::open(fileName(folder, t, i).c_str(), O_RDONLY);
            if (fd < 0)
                return false;
            ssize_t n = ::read(fd, data.data(), data.size());
            ::close(fd);
            if (n != static_cast<ssize_t>(load.bytes) || data[0] != static_cast<char>('A' + t)) {
                std::fprintf(stderr, "file %d of thread %d reads back wrong\n", i, t);
                return false;
            }
        }
        return true;
    });
}

// Deletes every file and its folder; the deletions are flushed at the end (one syncfs).
bool deleteFiles(const std::string& folder, const Load& load)
{
    bool ok = onThreads(load.threads, [&](int t) {
        for (int i = 0; i < load.files; ++i)
            if (::unlink(fileName(folder, t, i).c_str()) != 0)
                return false;
        return ::rmdir((folder + "/t" + std::to_string(t)).c_str()) == 0;
    });
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ok = ok && fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void dropCaches()
{
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

struct Path {
    std::string name, folder;
    std::function<bool()> mount, unmount;
};

// Seconds of each step in one round.
struct Figures {
    double create = 0, read = 0, remove = 0;
    uint64_t peakKiB = 0;
};

bool measure(const Path& path, const Load& load, pid_t daemon, Figures& f)
{
    if (!path.mount())
        return false;
    std::atomic<bool> done {false};
    uint64_t peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, residentKiB(daemon));
            ::usleep(20000);
        }
    });
    auto t = Clock::now();
    bool ok = createFiles(path.folder, load);
    f.create = seconds(t);
    done = true;
    sampler.join();
    f.peakKiB = peak;
    if (!path.unmount())
        return false;
    dropCaches();
    if (!ok || !path.mount())
        return false;
    t = Clock::now();
    ok = readFiles(path.folder, load);
    f.read = seconds(t);
    t = Clock::now();
    ok = ok && deleteFiles(path.folder, load);
    f.remove = seconds(t);
    return path.unmount() && ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int runBench(const std::string& root, const Load& load, int rounds)
{
    Stage stage;
    pid_t daemon = startDaemon(stage.api);
    if (daemon < 0)
        return 1;
    const uint64_t total = static_cast<uint64_t>(load.threads) * static_cast<uint64_t>(load.files);
    // Room for every file at a block of at least 4 KiB, its inode, and the journal.
    const uint64_t perFile = (load.bytes + 4095) / 4096 * 4096 + 4096;
    if (!stage.setUp(root, (total * perFile * 2 / kMiB + 256) * kMiB))
        return 1;
    const uint32_t sectorSize = containerSectorSize(stage.container);
    std::vector<Path> paths = {
        {"encrypted", stage.driveFolder, [&] { return stage.openDrive(); }, [&] { return stage.closeDrive(); }},
        {"plain", stage.plain.folder, [&] { return stage.plain.mount(); }, [&] { return stage.plain.unmount(); }},
        {"pass-through", stage.passed.folder, [&] { return stage.passed.mount(); },
         [&] { return stage.passed.unmount(); }},
    };
    std::vector<std::vector<Figures>> figures(paths.size());
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
        for (size_t k = 0; k < paths.size() && ok; ++k) {
            size_t p = (k + static_cast<size_t>(round)) % paths.size();
            Figures f;
            ok = measure(paths[p], load, daemon, f);
            figures[p].push_back(f);
            std::fprintf(stderr, "round %d %-12s create %8.0f read %8.0f delete %8.0f files/s\n", round + 1,
                         paths[p].name.c_str(), total / f.create, total / f.read, total / f.remove);
        }
    stage.stopServer();
    if (!ok) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }
    // Files per second of the median round of one step.
    auto rate = [&](size_t p, double Figures::*field) {
        std::vector<double> v;
        for (const auto& f : figures[p])
            v.push_back(static_cast<double>(total) / (f.*field));
        return median(v);
    };
    const double mbPerFile = static_cast<double>(load.bytes) / 1e6;
    std::printf("smallfile_bench: %d threads x %d files of %zu bytes, %s, ext4, %u-byte sectors, %d rounds\n",
                load.threads, load.files, load.bytes, load.flush ? "fsync before each close" : "no fsync",
                sectorSize, rounds);
    struct Line {
        const char* label;
        double Figures::*field;
    };
    for (const Line& line : {Line {"create", &Figures::create}, Line {"read back", &Figures::read},
                             Line {"delete", &Figures::remove}}) {
        const double enc = rate(0, line.field);
        for (size_t other : {size_t(1), size_t(2)}) {
            const double base = rate(other, line.field);
            std::printf("  %-10s encrypted %8.0f files/s %7.1f MB/s   %-12s %8.0f files/s %7.1f MB/s   ratio %.2f\n",
                        line.label, enc, enc * mbPerFile, paths[other].name.c_str(), base, base * mbPerFile,
                        base > 0 ? enc / base : 0.0);
        }
    }
    std::vector<double> peaks;
    for (const auto& f : figures[0])
        peaks.push_back(static_cast<double>(f.peakKiB) / 1024.0);
    std::printf("  daemon memory %8.1f MiB (largest while creating)\n", median(peaks));
    std::fflush(stdout);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Load load;
    if (argc > 1)
        load.threads = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        load.files = std::max(1, std::atoi(argv[2]));
    if (argc > 3)
        load.bytes = static_cast<size_t>(std::max(1, std::atoi(argv[3]))) * 1024;
    if (argc > 4)
        load.flush = std::atoi(argv[4]) != 0;
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    if (argc > 6)
        g_binDir = argv[6];
    return superviseRun("smallfile-bench", [&](const std::string& root) { return runBench(root, load, rounds); });
}
