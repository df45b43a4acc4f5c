// partition_bench [MiB] [rounds]: the engine's partition imaging beside dd on the same bytes, and
// its copy of a growing drive beside cp --sparse=always; medians of the rounds, one line each.
// Everything lives in a temporary system root: a disk image with one partition in its catalogue,
// and a growing drive made by the engine (its driver daemon runs for the creation).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/engine/daemon/DriverClient.h"

namespace {

using Clock = std::chrono::steady_clock;
// Divides byte counts from onDisk into MiB for the report.
constexpr uint64_t kMiB = 1024 * 1024;

using TwoPaths = int32_t (*)(const char*, const char*, void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using Create = int32_t (*)(const char*, const char*, const char*, int64_t*, void*, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);

// With an even count this is the upper middle value; an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A failed step gives -1, and that -1 enters the median like a time would.
template <class F>
double timed(F f)
{
    const auto t = Clock::now();
    if (!f())
        return -1;
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Bytes actually allocated (st_blocks × 512), so the holes of a sparse file do not count. Returns
// -1 if stat fails.
int64_t onDisk(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// Images a partition with the engine and with dd, then copies a growing drive with the engine and
// with cp, `rounds` times each. The comparisons run in the root that main chose.
int run(const std::string& root, uint64_t mib, int rounds, const std::string& bin)
{
    void* lib = ::dlopen((bin + "/ZORA19.dll").c_str(), RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    auto toFile = reinterpret_cast<TwoPaths>(::dlsym(lib, "VMQPartitionToFile"));
    auto copy = reinterpret_cast<TwoPaths>(::dlsym(lib, "VMQCopyExpandableQuorVolume"));
    auto create = reinterpret_cast<Create>(::dlsym(lib, "CreateNewVolumeEx"));

    std::filesystem::create_directories(root + "/disks");
    std::filesystem::create_directories(root + "/engine");
    // Settings file in the system root: PBKDF2 with 1000 iterations for key derivation, and
    // MachineDevices=0.
    shell("printf '[KDF]\\nKind=pbkdf2\\nPbkdf2Iterations=1000\\n[Disks]\\nMachineDevices=0\\n' > " + root + "/engine/engine.ini");
    // The image is mib + 2 MiB of random data. The partition starts at sector 2048, which is 1
    // MiB, and spans mib × 2048 sectors. For 1024 MiB that is 2,097,152 sectors in a 1026 MiB
    // image.
    const std::string disk = root + "/disks/a.img";
    const std::string sizeArg = std::to_string(mib);
    // A partition of `mib` MiB from 1 MiB on, filled with data that does not compress.
    if (!shell("dd if=/dev/urandom of=" + disk + " bs=1M count=" + std::to_string(mib + 2) + " status=none") ||
        !shell("printf 'label: dos\\nstart=2048, size=" + std::to_string(mib * 2048) + ", type=83\\n' | sfdisk -q " + disk +
               " >/dev/null"))
        return 1;
    std::vector<double> engineImage, ddImage;
    for (int r = 0; r < rounds; ++r) {
        // Each round writes fresh output files and deletes them afterwards, so no round finds the
        // previous result.
        const std::string a = root + "/engine.vmp", b = root + "/dd.vmp";
        // The engine names the partition by its device name; dd below reads the same bytes by
        // offset, skipping 1 MiB and copying `mib` MiB.
        engineImage.push_back(timed([&] { return toFile("\\Device\\Harddisk0\\Partition1", a.c_str(), nullptr, 0, 0, 0, 0, 0, 0) == 0; }));
        ddImage.push_back(timed([&] {
            return shell("dd if=" + disk + " of=" + b + " bs=1M skip=1 count=" + sizeArg + " conv=fsync status=none");
        }));
        std::filesystem::remove(a);
        std::filesystem::remove(b);
    }

    // The daemon runs only while the growing drive is created, and it gets SIGTERM if this process
    // dies first.
    pid_t daemon = ::fork();
    if (daemon == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execl((bin + "/ZORA1964.sys").c_str(), "ZORA1964.sys", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 500 × 10 ms, about 5 s, for the daemon to report its status.
    int version = 0;
    for (int i = 0; i < 500 && !vmqe::DriverClient().status(version); ++i)
        ::usleep(10000);
    const std::string growing = root + "/growing.vmqy";
    int64_t sizeKB = int64_t(mib) * 1024;
    // expandable = 1 makes the growing drive, with quick = 1, at mib MiB nominal size.
    int32_t fs = 1, reserved = 0, quick = 1, expandable = 1;
    const int32_t made = create(growing.c_str(), "bench-passwort", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fs, &reserved,
                                &quick, &reserved, &expandable);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    if (made != 0) {
        std::fprintf(stderr, "creating the growing drive failed: %d\n", made);
        return 1;
    }
    std::vector<double> engineCopy, cpCopy;
    int64_t engineOnDisk = 0, cpOnDisk = 0;
    // The sizes on disk are overwritten each round, so only the last round's copies are reported.
    for (int r = 0; r < rounds; ++r) {
        const std::string a = root + "/engine-copy.vmqy", b = root + "/cp-copy.vmqy";
        engineCopy.push_back(timed([&] { return copy(growing.c_str(), a.c_str(), nullptr, 0, 0, 0, 0, 0, 0) == 0; }));
        // sync -f flushes the copy's file system, so cp's time includes writing to the disk, not
        // only to the cache.
        cpCopy.push_back(timed([&] { return shell("cp --sparse=always " + growing + " " + b + " && sync -f " + b); }));
        engineOnDisk = onDisk(a);
        cpOnDisk = onDisk(b);
        std::filesystem::remove(a);
        std::filesystem::remove(b);
    }
    // Ratios are engine time over tool time, so a value below 1 means the engine was faster.
    const double mb = double(mib);
    std::printf("partition image %llu MiB: engine %.2f s (%.0f MiB/s), dd %.2f s (%.0f MiB/s), ratio %.2f\n",
                static_cast<unsigned long long>(mib), median(engineImage), mb / median(engineImage), median(ddImage),
                mb / median(ddImage), median(engineImage) / median(ddImage));
    std::printf("growing drive copy %llu MiB nominal, %.1f MiB on disk: engine %.3f s (copy %.1f MiB on disk), "
                "cp --sparse=always %.3f s (copy %.1f MiB on disk), ratio %.2f\n",
                static_cast<unsigned long long>(mib), double(onDisk(growing)) / kMiB, median(engineCopy),
                double(engineOnDisk) / kMiB, median(cpCopy), double(cpOnDisk) / kMiB, median(engineCopy) / median(cpCopy));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The first argument is the partition size in MiB (default 1024), the second the rounds
    // (default 3), the third the binary folder.
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string bin = argc > 3 ? argv[3] : VMQ_BIN_DIR;
    char tmpl[] = "/var/tmp/vmq-partition-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    ::setenv("VMQ_SYSTEM_ROOT", root.c_str(), 1);
    const int result = run(root, mib, rounds, bin);
    std::error_code ec;
    // Cleanup reports errors through `ec` instead of throwing, so the result of run is still
    // returned.
    std::filesystem::remove_all(root, ec);
    return result;
}
