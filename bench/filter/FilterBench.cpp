// Opens per second on a drive without rules and with rules (every open answered by the
// minifilter), sequential write and read through a redirected folder beside the same on the
// drive directly, and how long another user's request and a new connection take while a
// stranger keeps 8 connections busy with paths through crowded folders. The drive is a tmpfs
// under a temporary system root; runs as root.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The unit for throughput: MiB written or read, divided by seconds, gives the figure printed as
// MB/s.
constexpr size_t kMiB = 1024 * 1024;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Entry points of the filter library, filled in main by dlsym under their exported names. main
// treats a return of zero as success for each of them.
struct Filter {
    int32_t (*version)(uint32_t*);
    int32_t (*reparseData)(void*);
    int32_t (*addAccess)(const char16_t*, char16_t, uint32_t);
    int32_t (*removeForDrive)(char16_t);
    int32_t (*addReparse)(const char16_t*, const char16_t*);
    int32_t (*removeReparseForDrive)(char16_t);
};

// Each byte becomes one UTF-16 code unit: "C:\a" gives four units.
std::u16string u16(const std::string& s)
{
    std::u16string out;
    for (unsigned char c : s)
        out.push_back(c); // the paths here are ASCII
    return out;
}

// Times 100,000 open and close pairs of one file. A failed open stops the run and returns 0, so a
// rate of 0 marks a failure rather than a slow drive.
double opensPerSecond(const std::string& file)
{
    constexpr int kOpens = 100000;
    const auto start = Clock::now();
    for (int i = 0; i < kOpens; ++i) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror("open");
            return 0;
        }
        ::close(fd);
    }
    return kOpens / seconds(start);
}

// Write then read `mib` MiB in 1 MiB blocks; MB/s of each.
std::pair<double, double> throughput(const std::string& file, size_t mib)
{
    // The write rate includes fsync, so it counts flushing to the drive and not just copying into
    // the cache. Example: 512 MiB in 0.5 s gives 1024.
    std::vector<char> block(kMiB, 'x');
    auto start = Clock::now();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (size_t i = 0; i < mib; ++i)
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            std::exit(1);
    ::fsync(fd);
    ::close(fd);
    const double write = static_cast<double>(mib) / seconds(start);
    start = Clock::now();
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Reads until end of file. The read rate assumes the whole `mib` written before was there to
    // read.
    while (::read(fd, block.data(), block.size()) > 0) { }
    ::close(fd);
    const double read = static_cast<double>(mib) / seconds(start);
    ::unlink(file.c_str());
    return {write, read};
}

// 100 nested folders of 4,000 entries each, and the path down through all of them.
std::string crowdedTree(const std::string& top)
{
    // Each level holds an "n" subfolder plus 4,000 empty files e0 to e3999, so every folder on the
    // path has 4,001 entries, 400,100 in all.
    constexpr int kLevels = 100, kEntries = 4000;
    // `folder` is the path on disk; `path` is the same chain in drive-letter form. For top
    // "/r/home/voll" and two levels the result is "C:\r\home\voll\N\N\X".
    std::string folder = top, path = "C:" + top;
    for (int level = 0; level < kLevels; ++level) {
        std::filesystem::create_directories(folder + "/n");
        for (int i = 0; i < kEntries; ++i)
            ::close(::open((folder + "/e" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        folder += "/n";
        path += "/N";
    }
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // The final "X" is never created.
    return path + "\\X";
}

struct Latency {
    double median = 0, worst = 0;
};

// rounds must be at least one. The median is the element at size/2 after sorting: index 25 of 50,
// the upper middle.
template <typename F> Latency measure(int rounds, F request)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        request();
        times.push_back(seconds(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// A stranger (uid 65534) sends the crowded path on 8 connections at once, over and over, while
// this user's requests and new connections are timed.
void underAStrangersLoad(const Filter& f, const std::string& root, const std::string& drive)
{
    const std::string top = root + "/home/voll";
    // A tmpfs of its own for the tree, with 2,000,000 inodes for the 400,000 entries and more.
    // Mounting it over root/home hides the Quelle folder made in main, which is no longer used by
    // this point.
    if (::mount("vmqbench", (root + "/home").c_str(), "tmpfs", 0, "size=1200m,nr_inodes=2000000,mode=0755") != 0) {
        std::perror("crowded folders");
        return;
    }
    std::printf("making 100 nested folders of 4,000 entries ...\n");
    const std::string path = crowdedTree(top);
    const std::u16string crowded = u16(path);
    ::chown(drive.c_str(), 65534, 65534); // his drive: his requests go as far as the paths
    // The pipe is the stop signal: the child's load threads run until the parent writes one byte.
    int go[2];
    if (::pipe(go) != 0)
        return;
    // (with the existing note)
    std::fflush(stdout); // the child's exit would write what is still buffered again
    // The single request is timed from before the fork, so its time includes forking and dropping
    // privileges.
    const auto single = Clock::now();
    pid_t stranger = ::fork();
    if (stranger == 0) {
        // Group ids are dropped before the user id. After setresuid to 65534 the process could no
        // longer change its groups.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(1);
        const int32_t status = f.addReparse(crowded.c_str(), u"G:\\Ziel");
        std::printf("one crowded request alone:      %8.3f s (status 0x%08X)\n", seconds(single), static_cast<unsigned>(status));
        std::fflush(stdout);
        std::vector<std::thread> load;
        std::atomic<bool> stop {false};
        for (int i = 0; i < 8; ++i)
            load.emplace_back([&] {
                while (!stop)
                    f.addReparse(crowded.c_str(), u"G:\\Ziel");
            });
        char c;
        (void)!::read(go[0], &c, 1); // the parent is done
        stop = true;
        for (auto& t : load)
            t.join();
        ::_exit(0);
    }
    // Two seconds lets the timed single request finish and the 8 load threads get going before
    // anything is measured.
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the single request and the 8 under way
    // A receive buffer of 8324 bytes for the reparse data.
    std::vector<unsigned char> entries(8324);
    // "Another user" is root here, asking for the reparse data 50 times while the load runs.
    const Latency others = measure(50, [&] { f.reparseData(entries.data()); });
    uint32_t version = 0;
    // The version query stands in for a new connection, timed 50 times under the same load.
    const Latency fresh = measure(50, [&] { f.version(&version); });
    (void)!::write(go[1], "x", 1);
    ::waitpid(stranger, nullptr, 0);
    ::close(go[0]);
    ::close(go[1]);
    ::chown(drive.c_str(), 0, 0);
    std::printf("under 8 crowded connections:    another user's request %6.3f s median, %6.3f s worst\n", others.median, others.worst);
    std::printf("                                a new connection       %6.3f s median, %6.3f s worst\n", fresh.median, fresh.worst);
    ::umount2((root + "/home").c_str(), MNT_DETACH);
}

} // namespace

// The steps run in order: drive and daemon, open rates with and without access rules, throughput
// with a redirection, then the stranger's load. Each rule set is removed before the next step, so
// one step's rules do not affect the next.
int main()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "filter_bench: needs root (fanotify, mounts)\n");
        return 1;
    }
    char pattern[] = "/tmp/vmq-filter-bench-XXXXXX";
    // mkdtemp creates the folder with mode 0700. That is why it is opened to 0755 before the
    // stranger's test.
    const std::string root = ::mkdtemp(pattern);
    ::setenv("VMQ_SYSTEM_ROOT", root.c_str(), 1);
    const std::string drive = root + "/run/drives/G";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(root + "/dosdevices");
    std::filesystem::create_directories(root + "/home/Quelle");
    // Drive G is a 1200 MiB tmpfs, reachable through the link dosdevices/g:. It holds one 512 MiB
    // test file at a time, because throughput unlinks each file after it is read.
    if (::mount("vmqbench", drive.c_str(), "tmpfs", 0, "size=1200m") != 0 || ::symlink(drive.c_str(), (root + "/dosdevices/g:").c_str()) != 0) {
        std::perror("drive");
        return 1;
    }
    std::filesystem::create_directories(drive + "/Ziel");
    std::ofstream(drive + "/doc.txt") << "hallo";

    // The daemon child runs the filter program. Its stderr goes to /dev/null unless
    // VMQ_BENCH_VERBOSE is set.
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        const std::string image = std::string(VMQ_BIN_DIR) + "/VMQuorFlt.sys";
        const int null = ::open("/dev/null", O_WRONLY);
        if (!std::getenv("VMQ_BENCH_VERBOSE"))
            ::dup2(null, 2);
        ::execl(image.c_str(), image.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    void* library = ::dlopen(VMQ_BIN_DIR "/VMQFilter.DLL", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    Filter f;
    f.version = reinterpret_cast<decltype(f.version)>(::dlsym(library, "GetVolumeMinifilterVersion"));
    f.reparseData = reinterpret_cast<decltype(f.reparseData)>(::dlsym(library, "GetReparseData"));
    f.addAccess = reinterpret_cast<decltype(f.addAccess)>(::dlsym(library, "AddAccessFlagsForProcess"));
    f.removeForDrive = reinterpret_cast<decltype(f.removeForDrive)>(::dlsym(library, "RemoveAccessFlagsForDrive"));
    f.addReparse = reinterpret_cast<decltype(f.addReparse)>(::dlsym(library, "AddReparseData"));
    f.removeReparseForDrive = reinterpret_cast<decltype(f.removeReparseForDrive)>(::dlsym(library, "RemoveReparseDataForDrive"));
    uint32_t version = 0;
    // Polls the version up to 100 times, 50 ms apart, about 5 s, until the daemon answers with
    // zero.
    for (int i = 0; i < 100 && f.version(&version) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    // If readlink fails, `self` becomes the empty string.
    self[n > 0 ? n : 0] = 0;

    std::printf("opens/s, no rules:           %10.0f\n", opensPerSecond(drive + "/doc.txt"));
    // Three rules on drive G: one for any path ending in explorer.exe with flag 2, one for this
    // program's own path with flag 1, one for any .exe with flag 0. Any nonzero status aborts the
    // run.
    if (f.addAccess(u"*explorer.exe", u'G', 2) || f.addAccess(u16(self).c_str(), u'G', 1) || f.addAccess(u"*.exe", u'G', 0)) {
        std::fprintf(stderr, "rules refused\n");
        return 1;
    }
    std::printf("opens/s, three rules:        %10.0f\n", opensPerSecond(drive + "/doc.txt"));
    f.removeForDrive(u'G');

    // The source folder in drive-letter form with backslashes, as the filter expects, redirected
    // to G:\Ziel.
    std::string source = "C:" + root + "/home/Quelle";
    for (char& c : source)
        if (c == '/')
            c = '\\';
    if (f.addReparse(u16(source).c_str(), u"G:\\Ziel") != 0) {
        std::fprintf(stderr, "redirection refused\n");
        return 1;
    }
    // The same 512 MiB test, first straight on the drive, then under the source folder.
    const auto direct = throughput(drive + "/Ziel/direct.bin", 512);
    const auto redirected = throughput(root + "/home/Quelle/redirected.bin", 512);
    std::printf("MB/s direct on the drive:    write %8.0f  read %8.0f\n", direct.first, direct.second);
    std::printf("MB/s via redirected folder:  write %8.0f  read %8.0f\n", redirected.first, redirected.second);
    f.removeReparseForDrive(u'G');

    ::chmod(root.c_str(), 0755); // the stranger reaches his drive
    // Runs last, because it mounts over root/home, where the redirected folder lived.
    underAStrangersLoad(f, root, drive);

    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    ::umount2(drive.c_str(), MNT_DETACH);
    // Runs after the daemon is reaped and the drive unmounted, so only plain files are left to
    // delete.
    std::filesystem::remove_all(root);
    return 0;
}
