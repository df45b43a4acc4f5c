// Sequential write and read of a large file inside an open encrypted drive, beside the same on an
// unencrypted image file mounted the same way (ext4 through a loop device), the time to open and
// to close a drive, and the time to create and format a 1 GiB drive (normal, quick, expandable)
// beside writing 1 GiB of zeroes with dd and mkfs.ext4 on a plain file of that size. Runs as
// root; everything lives in a temporary system root.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/LoopDevice.h"
#include "outside/engine/daemon/ToolRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1024 * 1024;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Api {
    int32_t (*mount)(int64_t, const char*, const char*, int32_t*, int32_t*, const char*);
    int32_t (*unmount)(const char*, int32_t*);
    int32_t (*create)(const char*, const char*, const char*, int64_t*, void*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
};

bool writeBig(const std::string& path, uint64_t bytes, double& secs)
{
    std::vector<char> block(kMiB);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    auto t = Clock::now();
    for (uint64_t done = 0; done < bytes; done += block.size())
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            return false;
    ::fsync(fd);
    ::close(fd);
    secs = seconds(t);
    return true;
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

// Seconds to create and format a 1 GiB drive with the given flags; negative when it failed.
double createSeconds(const Api& api, const std::string& path, int32_t quick, int32_t expandable)
{
    int64_t sizeKB = 1024 * 1024;
    int32_t fsFlag = 1, reserved = 0;
    auto t = Clock::now();
    int rc = api.create(path.c_str(), "bench-passwort", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fsFlag, &reserved,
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

} // namespace

int main(int argc, char** argv)
{
    uint64_t fileMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    uint64_t fileBytes = fileMiB * kMiB;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "drive_bench mounts drives and needs root\n");
        return 1;
    }
    char tmpl[] = "/var/tmp/vmq-drive-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::string root = tmpl;
    ::setenv("VMQ_SYSTEM_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/engine");

    pid_t daemon = ::fork();
    if (daemon == 0) {
        std::string program = std::string(VMQ_BIN_DIR) + "/ZORA1964.sys";
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    int version = 0;
    for (int i = 0; i < 500 && !vmqe::DriverClient().status(version); ++i)
        ::usleep(10000);

    void* lib = ::dlopen((std::string(VMQ_BIN_DIR) + "/ZORA19.dll").c_str(), RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    Api api {};
    api.mount = reinterpret_cast<decltype(api.mount)>(::dlsym(lib, "KalvoMountWithOffset"));
    api.unmount = reinterpret_cast<decltype(api.unmount)>(::dlsym(lib, "UnMount"));
    api.create = reinterpret_cast<decltype(api.create)>(::dlsym(lib, "CreateNewVolumeEx"));

    int rc = 0;
    std::string container = root + "/bench.vmq";
    int64_t sizeKB = static_cast<int64_t>((fileMiB + fileMiB / 2 + 64) * 1024);
    int32_t fsFlag = 1, reserved = 0, quick = 1, expandable = 0, cache = 0, ro = 0, force = 0;
    auto t = Clock::now();
    rc = api.create(container.c_str(), "bench-passwort", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0, &fsFlag,
                    &reserved, &quick, &reserved, &expandable);
    double createSecs = seconds(t);
    t = Clock::now();
    if (rc == 0)
        rc = api.mount(0, "B", container.c_str(), &cache, &ro, "bench-passwort");
    double openSecs = seconds(t);
    double encWrite = 0, encRead = 0, closeSecs = 0;
    std::string inside = root + "/dosdevices/b:/big.bin";
    if (rc == 0 && writeBig(inside, fileBytes, encWrite)) {
        t = Clock::now();
        rc = api.unmount("B", &force);
        closeSecs = seconds(t);
        dropCaches();
        if (rc == 0)
            rc = api.mount(0, "B", container.c_str(), &cache, &ro, "bench-passwort");
        if (rc == 0 && !readBig(inside, fileBytes, encRead))
            rc = -1;
        api.unmount("B", &force);
    } else if (rc == 0) {
        rc = -1;
    }

    // The same file system on a plain image through a loop device.
    double plainWrite = 0, plainRead = 0;
    std::string image = root + "/plain.img", mountPoint = root + "/plain";
    {
        int fd = ::open(image.c_str(), O_CREAT | O_RDWR, 0600);
        [[maybe_unused]] int r = ::ftruncate(fd, sizeKB * 1024);
        ::close(fd);
    }
    std::filesystem::create_directories(mountPoint);
    vmqe::ToolRunner::run({"mkfs.ext4", "-F", "-q", "-m", "0", image});
    for (int pass = 0; pass < 2; ++pass) {
        vmqe::LoopDevice loop;
        std::string error;
        if (!loop.attach(image, false, 0, error) ||
            ::mount(loop.device().c_str(), mountPoint.c_str(), "ext4", 0, "") != 0) {
            std::fprintf(stderr, "plain image: %s\n", error.c_str());
            break;
        }
        loop.close();
        if (pass == 0)
            writeBig(mountPoint + "/big.bin", fileBytes, plainWrite);
        else
            readBig(mountPoint + "/big.bin", fileBytes, plainRead);
        ::umount2(mountPoint.c_str(), 0);
        dropCaches();
    }

    // Creating 1 GiB drives, beside dd and mkfs.ext4 on a plain file of the same size.
    const double createNormal = createSeconds(api, root + "/normal.vmq", 0, 0);
    const double createQuick = createSeconds(api, root + "/quick.vmq", 1, 0);
    const double createExpandable = createSeconds(api, root + "/expandable.vmq", 1, 1);
    const std::string zeroes = root + "/zeroes.img";
    const double ddSecs = toolSeconds({"dd", "if=/dev/zero", "of=" + zeroes, "bs=1M", "count=1024", "conv=fsync", "status=none"});
    const double mkfsSecs = toolSeconds({"mkfs.ext4", "-F", "-q", zeroes});
    std::filesystem::remove(zeroes);
    const double plainMake = ddSecs + mkfsSecs;

    auto rate = [&](double s) { return s > 0 ? static_cast<double>(fileBytes) / kMiB / s : 0.0; };
    std::printf("drive_bench: %llu MiB file, ext4, AES-256-XTS\n", static_cast<unsigned long long>(fileMiB));
    std::printf("  create drive (quick)     %8.3f s\n", createSecs);
    std::printf("  open drive               %8.3f s\n", openSecs);
    std::printf("  close drive              %8.3f s\n", closeSecs);
    std::printf("  sequential write         encrypted %8.1f MiB/s   plain %8.1f MiB/s   ratio %.2f\n", rate(encWrite),
                rate(plainWrite), rate(plainWrite) > 0 ? rate(encWrite) / rate(plainWrite) : 0.0);
    std::printf("  sequential read          encrypted %8.1f MiB/s   plain %8.1f MiB/s   ratio %.2f\n", rate(encRead),
                rate(plainRead), rate(plainRead) > 0 ? rate(encRead) / rate(plainRead) : 0.0);
    std::printf("  create 1 GiB drive        normal %8.3f s   quick %8.3f s   expandable %8.3f s\n", createNormal,
                createQuick, createExpandable);
    std::printf("  plain 1 GiB file          dd zeroes %8.3f s   mkfs.ext4 %8.3f s   together %8.3f s\n", ddSecs,
                mkfsSecs, plainMake);
    std::printf("  ratio to dd + mkfs        normal %8.2f   quick %8.2f   expandable %8.2f\n",
                plainMake > 0 ? createNormal / plainMake : 0.0, plainMake > 0 ? createQuick / plainMake : 0.0,
                plainMake > 0 ? createExpandable / plainMake : 0.0);
    if (rc != 0)
        std::printf("  (the encrypted run failed with code %d)\n", rc);

    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    std::filesystem::remove_all(root);
    return rc == 0 ? 0 : 1;
}
