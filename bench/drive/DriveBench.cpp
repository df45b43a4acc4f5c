// drive_bench [file MiB] [rounds] [bin folder]: speed inside an open encrypted drive beside two paths without
// encryption, all ext4 on a loop device: a plain image file, and an image served unchanged by a
// FUSE server of this folder with the view's settings (drive_bench_passthrough). The three
// paths take turns, round after round; the medians and their ratios are printed, one line per
// figure. Also the time to open and close a drive, the daemon's memory while a large file is
// written, and the time to create and format a 1 GiB drive beside dd and mkfs.ext4.
//
// Runs as root; everything lives in a temporary system root. A supervising parent removes
// mounts, loop devices and processes when the run ends, also when it fails or is interrupted.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/LoopDevice.h"
#include "outside/engine/daemon/ToolRunner.h"
#include "outside/engine/daemon/ViewTuning.h"

#include "rig/DriveRig.h"

namespace {

using namespace benchrig;

using Clock = std::chrono::steady_clock;
constexpr uint64_t kRandomFileMiB = 256;
constexpr int kRandomSeconds = 4;
constexpr int kQueueDepth = 16;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool writeBig(const std::string& path, uint64_t bytes, double& secs, const std::function<void()>& tick = {})
{
    std::vector<char> block(kMiB);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    auto t = Clock::now();
    for (uint64_t done = 0; done < bytes; done += block.size()) {
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            ::close(fd);
            return false;
        }
        if (tick)
            tick();
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    secs = seconds(t);
    return ok;
}

bool readBig(const std::string& path, uint64_t bytes, double& secs)
{
    std::vector<char> block(kMiB);
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    auto t = Clock::now();
    uint64_t done = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
        done += static_cast<uint64_t>(n);
    ::close(fd);
    secs = seconds(t);
    return done == bytes;
}

// Page caches of the host file system would make reads of the container look free.
void dropCaches()
{
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

bool haveFio() { return vmqe::ToolRunner::locate("fio") != "fio"; }

// MiB/s of random 4 KiB direct reads or writes at queue depth 16 on `path` (laid out before).
double fioRandom(const std::string& path, bool write)
{
    std::string out;
    int rc = vmqe::ToolRunner::run({vmqe::ToolRunner::locate("fio"), "--name=bench", "--filename=" + path,
                                    "--size=" + std::to_string(kRandomFileMiB) + "M", "--bs=4k",
                                    write ? "--rw=randwrite" : "--rw=randread", "--ioengine=libaio",
                                    "--iodepth=" + std::to_string(kQueueDepth), "--direct=1",
                                    "--runtime=" + std::to_string(kRandomSeconds), "--time_based", "--minimal"},
                                   &out);
    if (rc != 0)
        return 0;
    // Terse output: field 7 is the read bandwidth, field 48 the write bandwidth, in KiB/s.
    std::vector<std::string> fields;
    std::stringstream s(out.substr(0, out.find('\n')));
    for (std::string f; std::getline(s, f, ';');)
        fields.push_back(f);
    size_t index = write ? 47 : 6;
    return fields.size() > index ? std::atof(fields[index].c_str()) / 1024.0 : 0;
}

// The same without fio: one thread per request in flight, each doing synchronous direct I/O.
double ownRandom(const std::string& path, bool write)
{
    int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_DIRECT);
    if (fd < 0)
        return 0;
    const uint64_t blocks = kRandomFileMiB * kMiB / 4096;
    std::atomic<uint64_t> done {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kQueueDepth; ++t)
        threads.emplace_back([&, t] {
            void* buf = nullptr;
            if (::posix_memalign(&buf, 4096, 4096) != 0)
                return;
            std::memset(buf, t, 4096);
            std::mt19937_64 rng(static_cast<uint64_t>(t) * 7919 + 1);
            while (!stop) {
                off_t pos = static_cast<off_t>(rng() % blocks * 4096);
                ssize_t n = write ? ::pwrite(fd, buf, 4096, pos) : ::pread(fd, buf, 4096, pos);
                if (n != 4096)
                    break;
                ++done;
            }
            std::free(buf);
        });
    auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kRandomSeconds));
    stop = true;
    for (auto& th : threads)
        th.join();
    double secs = seconds(t);
    ::close(fd);
    return static_cast<double>(done) * 4096 / kMiB / secs;
}

double randomMiBs(const std::string& path, bool write)
{
    return haveFio() ? fioRandom(path, write) : ownRandom(path, write);
}

// Seconds of processor time (user and system) that `pid` has used so far.
double cpuSeconds(pid_t pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14)
            ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Seconds to create and format a 1 GiB drive with the given flags; negative when it failed.
double createSeconds(const Api& api, const std::string& path, int32_t quick, int32_t expandable)
{
    int64_t sizeKB = 1024 * 1024;
    int32_t fsFlag = 1, reserved = 0;
    auto t = Clock::now();
    int rc = api.create(path.c_str(), kPassword, "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fsFlag, &reserved,
                        &quick, &reserved, &expandable);
    double secs = seconds(t);
    std::filesystem::remove(path);
    return rc == 0 ? secs : -rc;
}

double toolSeconds(const std::vector<std::string>& command)
{
    auto t = Clock::now();
    vmqe::ToolRunner::run(command);
    return seconds(t);
}

// One way of reaching an ext4 file system: mounted, measured, unmounted.
struct Path {
    std::string name;
    std::string folder;  // where the file system appears while mounted
    std::function<bool()> mount;
    std::function<bool()> unmount;
    pid_t server = 0;  // the FUSE server of the path, whose processor time is counted
};

// The figures of one path in one round.
struct Figures {
    double write = 0, read = 0, randomWrite = 0, randomRead = 0, open = 0, close = 0;
    double writeCpu = 0, readCpu = 0;  // the server's processor seconds per GiB
    uint64_t peakKiB = 0;
};

bool measure(const Path& path, uint64_t fileBytes, pid_t daemon, Figures& f)
{
    auto t = Clock::now();
    if (!path.mount())
        return false;
    f.open = seconds(t);
    double secs = 0;
    uint64_t peak = 0;
    auto sample = [&] { peak = std::max(peak, residentKiB(daemon)); };
    const double gib = static_cast<double>(fileBytes) / (1024.0 * kMiB);
    double cpu = cpuSeconds(path.server);
    if (!writeBig(path.folder + "/big.bin", fileBytes, secs, sample))
        return path.unmount(), false;
    f.writeCpu = (cpuSeconds(path.server) - cpu) / gib;
    f.write = static_cast<double>(fileBytes) / kMiB / secs;
    f.peakKiB = peak;
    t = Clock::now();
    if (!path.unmount())
        return false;
    f.close = seconds(t);
    dropCaches();
    if (!path.mount())
        return false;
    cpu = cpuSeconds(path.server);
    bool ok = readBig(path.folder + "/big.bin", fileBytes, secs);
    f.readCpu = (cpuSeconds(path.server) - cpu) / gib;
    f.read = ok ? static_cast<double>(fileBytes) / kMiB / secs : 0;
    std::string randomFile = path.folder + "/random.bin";
    if (ok && !haveFio()) {
        double ignored = 0;
        ok = writeBig(randomFile, kRandomFileMiB * kMiB, ignored);
    }
    if (ok) {
        f.randomWrite = randomMiBs(randomFile, true);
        f.randomRead = randomMiBs(randomFile, false);
    }
    std::filesystem::remove(path.folder + "/big.bin");
    std::filesystem::remove(randomFile);
    return path.unmount() && ok;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runBench(const std::string& root, uint64_t fileMiB, int rounds)
{
    const uint64_t fileBytes = fileMiB * kMiB;
    Stage stage;
    Api& api = stage.api;
    pid_t daemon = startDaemon(api);
    if (daemon < 0)
        return 1;
    const uint64_t volumeBytes = (fileMiB + kRandomFileMiB + fileMiB / 4 + 128) * kMiB;
    if (!stage.setUp(root, volumeBytes))
        return 1;
    const double createSecs = stage.createSeconds;
    const uint32_t sectorSize = containerSectorSize(stage.container);
    std::vector<Path> paths = {
        {"encrypted", stage.driveFolder, [&] { return stage.openDrive(); }, [&] { return stage.closeDrive(); }, daemon},
        {"pass-through", stage.passed.folder, [&] { return stage.passed.mount(); },
         [&] { return stage.passed.unmount(); }, stage.server},
        {"plain", stage.plain.folder, [&] { return stage.plain.mount(); }, [&] { return stage.plain.unmount(); }},
    };
    std::vector<std::vector<Figures>> figures(paths.size());
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
        for (size_t k = 0; k < paths.size() && ok; ++k) {
            size_t p = (k + static_cast<size_t>(round)) % paths.size();
            Figures f;
            ok = measure(paths[p], fileBytes, daemon, f);
            figures[p].push_back(f);
            std::fprintf(stderr, "round %d %-12s write %7.1f read %7.1f random write %6.1f read %6.1f MiB/s\n",
                         round + 1, paths[p].name.c_str(), f.write, f.read, f.randomWrite, f.randomRead);
        }
    stage.stopServer();
    if (!ok) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }

    const double createNormal = createSeconds(api, root + "/normal.vmq", 0, 0);
    const double createQuick = createSeconds(api, root + "/quick.vmq", 1, 0);
    const double createExpandable = createSeconds(api, root + "/expandable.vmq", 1, 1);
    const std::string zeroes = root + "/zeroes.img";
    const double ddSecs = toolSeconds({"dd", "if=/dev/zero", "of=" + zeroes, "bs=1M", "count=1024", "conv=fsync", "status=none"});
    const double mkfsSecs = toolSeconds({"mkfs.ext4", "-F", "-q", zeroes});
    std::filesystem::remove(zeroes);
    const double plainMake = ddSecs + mkfsSecs;

    auto med = [&](size_t p, double Figures::*field) {
        std::vector<double> v;
        for (const auto& f : figures[p])
            v.push_back(f.*field);
        return median(v);
    };
    std::printf("drive_bench: %llu MiB file, ext4, AES-256-XTS, %u-byte sectors, %d rounds, random I/O by %s\n",
                static_cast<unsigned long long>(fileMiB), sectorSize, rounds, haveFio() ? "fio" : "own threads");
    struct Line {
        const char* label;
        double Figures::*field;
    };
    for (const Line& line : {Line {"sequential write", &Figures::write}, Line {"sequential read", &Figures::read},
                             Line {"random 4 KiB write", &Figures::randomWrite},
                             Line {"random 4 KiB read", &Figures::randomRead}}) {
        double enc = med(0, line.field);
        for (size_t other : {size_t(1), size_t(2)}) {
            double base = med(other, line.field);
            std::printf("  %-20s encrypted %8.1f MiB/s   %s %8.1f MiB/s   ratio %.2f\n", line.label, enc,
                        paths[other].name.c_str(), base, base > 0 ? enc / base : 0.0);
        }
    }
    std::printf("  server processor time  encrypted write %6.3f s/GiB read %6.3f s/GiB   pass-through write %6.3f "
                "s/GiB read %6.3f s/GiB\n",
                med(0, &Figures::writeCpu), med(0, &Figures::readCpu), med(1, &Figures::writeCpu),
                med(1, &Figures::readCpu));
    std::vector<double> peaks;
    for (const auto& f : figures[0])
        peaks.push_back(static_cast<double>(f.peakKiB) / 1024.0);
    std::printf("  create drive           %8.3f s\n", createSecs);
    std::printf("  open drive             %8.3f s\n", med(0, &Figures::open));
    std::printf("  close drive            %8.3f s\n", med(0, &Figures::close));
    std::printf("  daemon memory          %8.1f MiB (largest while writing the file)\n", median(peaks));
    std::printf("  create 1 GiB drive     normal %8.3f s   quick %8.3f s   expandable %8.3f s\n", createNormal,
                createQuick, createExpandable);
    std::printf("  plain 1 GiB file       dd zeroes %8.3f s   mkfs.ext4 %8.3f s   together %8.3f s\n", ddSecs,
                mkfsSecs, plainMake);
    std::printf("  ratio to dd + mkfs     normal %8.2f   quick %8.2f   expandable %8.2f\n",
                plainMake > 0 ? createNormal / plainMake : 0.0, plainMake > 0 ? createQuick / plainMake : 0.0,
                plainMake > 0 ? createExpandable / plainMake : 0.0);
    std::fflush(stdout);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t fileMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (argc > 3)
        benchrig::g_binDir = argv[3];
    return benchrig::superviseRun("drive-bench", [&](const std::string& root) { return runBench(root, fileMiB, rounds); });
}
