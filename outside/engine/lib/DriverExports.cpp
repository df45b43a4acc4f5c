// The driver exports of the engine library: the daemon's state, opening and closing drives under
// letters, the list of open drives, and creating drives (container, then formatting through the
// daemon's view of the new volume).
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "EngineExports.h"
#include "ExportSupport.h"

#include "container/VolumeAccess.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/DriverProtocol.h"

namespace {

using vmqe::DriverClient;
namespace rc = vmqe::rc;

constexpr size_t kMountedDrivesSize = 13524;
constexpr size_t kPathChars = 260;

// The daemon this library started with VMQOpenDriver (the launcher's way), if any.
std::mutex g_startedMutex;
pid_t g_startedDaemon = -1;

// Loaded under the launcher's name ("VMQM19.dll", its copy's "VMQM19c.dll"), the library talks to
// the engine of the launcher's session first; under the main program's name, never to it.
bool loadedAsLaunchersLibrary()
{
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&loadedAsLaunchersLibrary), &info) || !info.dli_fname)
        return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    return ::strncasecmp(slash ? slash + 1 : info.dli_fname, "VMQM19", 6) == 0;
}

[[gnu::constructor]] void chooseEngine() { DriverClient::preferSessionEngine(loadedAsLaunchersLibrary()); }

bool isDevicePath(const char* path) { return path[0] == '\\'; }

// Paths go to the daemon absolute: it runs elsewhere and resolves nothing against our folder.
std::string absolutePath(const char* path)
{
    if (isDevicePath(path))
        return path;
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : p.lexically_normal().string();
}

bool oneLetter(const char* letter, char& out)
{
    if (!letter || !letter[0])
        return false;
    char c = letter[0];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z')
        return false;
    out = c;
    return true;
}

// What stands in a caller's key holder once its key is wiped begins with "###": that, or an
// empty text, is no key, and no drive is ever made with it.
bool isNoKey(const char* key) { return !key[0] || std::strncmp(key, "###", 3) == 0; }

bool driverAnswers()
{
    DriverClient client;
    int version = 0;
    return client.status(version);
}

int mountWith(int64_t offset, const char* letter, const char* path, int32_t* cache, int32_t* readOnly,
              const char* password, bool fixed)
{
    vmqe::MountRequest request;
    if (!path || !path[0] || !password || offset < 0)
        return rc::BadParameter;
    if (!oneLetter(letter, request.letter))
        return rc::BadDriveLetter;
    request.volumeOffset = static_cast<uint64_t>(offset);
    request.container = absolutePath(path);
    request.readOnly = readOnly && *readOnly != 0;
    request.cache = cache && *cache != 0;
    request.fixed = fixed;
    bool ro = false, cached = false;
    DriverClient client;
    int result = client.mount(request, password, ro, cached);
    if (result == rc::Ok) {
        if (readOnly)
            *readOnly = ro ? 1 : 0;
        if (cache)
            *cache = cached ? 1 : 0;
    }
    return result;
}

// Appends `utf8` as UTF-16 (little-endian) into `out`, at most `maxChars` code units.
size_t putUtf16(const std::string& utf8, uint8_t* out, size_t maxChars)
{
    size_t n = 0;
    auto put = [&](uint16_t unit) {
        if (n < maxChars) {
            out[2 * n] = static_cast<uint8_t>(unit & 0xFF);
            out[2 * n + 1] = static_cast<uint8_t>(unit >> 8);
            ++n;
        }
    };
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = b;
        size_t len = 1;
        if (b >= 0xF0 && i + 3 < utf8.size() + 0) {
            cp = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) | (utf8[i + 3] & 0x3Fu);
            len = 4;
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            cp = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            len = 3;
        } else if (b >= 0xC0 && i + 1 < utf8.size()) {
            cp = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            len = 2;
        }
        i += len;
        if (cp >= 0x10000) {
            if (n + 2 > maxChars)
                break;
            cp -= 0x10000;
            put(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            put(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<uint16_t>(cp));
        }
    }
    return n;
}

int createAndFormat(const vmqe::CreateParams& params, bool ntfs, const vmqe::ProgressFn& progress)
{
    if (!driverAnswers())
        return rc::DriverNotReady;
    int result = vmqe::createVolume(params, progress);
    if (result != rc::Ok)
        return result;
    DriverClient client;
    result = client.format(params.path, 0, params.key, ntfs, progress);
    // A drive file that could not be formatted (or whose formatting was cancelled) is removed;
    // a device is never deleted.
    if (result != rc::Ok && !params.device)
        ::unlink(params.path.c_str());
    return result;
}

void wipe(std::string& s)
{
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

} // namespace

// Every export runs under `guarded`: no exception crosses into the caller.

VMQE_EXPORT int32_t GetDriverStatus()
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        // A launcher asks first: an engine left by a run of it that is gone closes its drives now.
        if (DriverClient::prefersSessionEngine())
            DriverClient::settleSessionEngine();
        return driverAnswers() ? rc::Ok : rc::DriverNotReady;
    });
}

VMQE_EXPORT int32_t GetDriverVersion()
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        DriverClient client;
        int version = 0;
        return client.status(version) ? version : 0;
    });
}

VMQE_EXPORT int32_t VMQOpenDriver(const char* driverPath)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        if (!driverPath || !driverPath[0])
            return rc::BadParameter;
        std::lock_guard lock(g_startedMutex);
        pid_t pid = -1;
        int result = DriverClient::startDaemon(absolutePath(driverPath), pid);
        if (result == rc::Ok) {
            DriverClient::preferSessionEngine(true);
            if (pid > 0)
                g_startedDaemon = pid;
        }
        return result;
    });
}

VMQE_EXPORT int32_t VMQCloseDriver(int32_t* mode)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        std::lock_guard lock(g_startedMutex);
        // Mode 1 hands the driver of this run over to the program started next (the launcher's
        // copy), which closes it when it ends: it keeps running.
        if (mode && *mode == 1) {
            g_startedDaemon = -1;
            return DriverClient::handOverSessionEngine();
        }
        // Any other mode closes the driver of this session, also one that was handed over to us,
        // once no program has a drive on it; never the driver of the main program or of all users.
        const int result = DriverClient::releaseSessionEngine(g_startedDaemon, 60000);
        if (result == rc::Ok)
            g_startedDaemon = -1;
        return result;
    });
}

// Nothing to detach: the library holds no connection to the driver between two calls.
VMQE_EXPORT int32_t DriverDetach() { return rc::Ok; }

VMQE_EXPORT int32_t KillDriverPasswordCache()
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        DriverClient client;
        return client.killPasswordCache();
    });
}

VMQE_EXPORT int32_t GetMountedDrives(MountedDrivesInfo* info)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        if (!info)
            return rc::BufferTooSmall;
        DriverClient client;
        std::vector<vmqe::MountedDrive> drives;
        int result = client.listDrives(drives);
        if (result != rc::Ok)
            return result;
        auto* bytes = reinterpret_cast<uint8_t*>(info);
        std::memset(bytes, 0, kMountedDrivesSize);
        uint32_t mask = 0;
        for (const auto& d : drives) {
            int i = d.letter - 'A';
            if (i < 0 || i > 25)
                continue;
            mask |= 1u << i;
            // The kernel's form of a path, here "\??\" before the POSIX path; zero-terminated.
            putUtf16("\\??\\" + d.container, bytes + 4 + 520 * static_cast<size_t>(i), kPathChars - 1);
        }
        for (int b = 0; b < 4; ++b)
            bytes[b] = static_cast<uint8_t>((mask >> (8 * b)) & 0xFF);
        return rc::Ok;
    });
}

VMQE_EXPORT int32_t KalvoMountWithOffset(int64_t offset, const char* letter, const char* path, int32_t* cache,
                                                int32_t* readOnly, const char* password)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        return mountWith(offset, letter, path, cache, readOnly, password, false);
    });
}

VMQE_EXPORT int32_t KalvoMountWithOffsetFixed(int64_t offset, const char* letter, const char* path,
                                                     int32_t* cache, int32_t* readOnly, const char* password)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        return mountWith(offset, letter, path, cache, readOnly, password, true);
    });
}

VMQE_EXPORT int32_t UnMount(const char* letter, int32_t* force)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        char l = 0;
        if (!oneLetter(letter, l))
            return rc::BadDriveLetter;
        DriverClient client;
        return client.unmount(l, force && *force != 0);
    });
}

VMQE_EXPORT int32_t CreateNewVolumeEx(const char* path, const char* password, const char* /*letter*/,
                                             int64_t* sizeKB, EngineProgressCallback callback, int32_t algorithm,
                                             int32_t user1, int32_t user2, int32_t user3, int32_t user4, int32_t user5,
                                             int32_t user6, int32_t* fileSystem, int32_t* /*reserved*/, int32_t* quick,
                                             int32_t* /*reserved2*/, int32_t* expandable)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        if (!path || !path[0] || !password || !sizeKB)
            return rc::BadParameter;
        if (isNoKey(password))
            return rc::BadPasswordLength;
        if (*sizeKB <= 0)
            return rc::BadSize;
        vmqe::CreateParams params;
        params.path = absolutePath(path);
        params.sizeBytes = static_cast<uint64_t>(*sizeKB) * 1024;
        params.algorithm = static_cast<uint32_t>(algorithm);
        params.key = password;
        params.expandable = expandable && *expandable != 0;
        params.quick = (quick && *quick != 0) || params.expandable;
        bool ntfs = fileSystem && *fileSystem == 0;
        int result = createAndFormat(params, ntfs, vmqe::progressOf(callback, user1, user2, user3, user4, user5, user6));
        wipe(params.key);
        return result;
    });
}

VMQE_EXPORT int32_t CreateNewRawDeviceEx(const char* device, const char* password, const char* /*letter*/,
                                                EngineProgressCallback callback, int32_t algorithm, int32_t user1,
                                                int32_t user2, int32_t user3, int32_t user4, int32_t user5,
                                                int32_t user6, int32_t* fileSystem, int32_t* /*reserved*/,
                                                int32_t* quick, int32_t* /*reserved2*/)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        if (!device || !device[0] || !password)
            return rc::BadParameter;
        if (isNoKey(password))
            return rc::BadPasswordLength;
        vmqe::CreateParams params;
        params.path = absolutePath(device);
        params.device = true;
        params.algorithm = static_cast<uint32_t>(algorithm);
        params.key = password;
        params.quick = quick && *quick != 0;
        bool ntfs = fileSystem && *fileSystem == 0;
        int result = createAndFormat(params, ntfs, vmqe::progressOf(callback, user1, user2, user3, user4, user5, user6));
        wipe(params.key);
        return result;
    });
}

VMQE_EXPORT int32_t CreateHiddenVolumeWithOffsetEx(const char* path, const char* outerPassword,
                                                          const char* hiddenPassword, const char* /*letter*/,
                                                          int64_t* sizeKB, EngineProgressCallback callback,
                                                          int32_t user1, int32_t user2, int32_t user3, int32_t user4,
                                                          int32_t user5, int32_t user6, int64_t offset,
                                                          int32_t* fileSystem, int32_t* /*reserved*/,
                                                          int32_t* /*reserved2*/)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        if (!path || !path[0] || !outerPassword || !hiddenPassword || !sizeKB || offset < 0)
            return rc::BadParameter;
        if (isNoKey(hiddenPassword))
            return rc::BadPasswordLength;
        if (*sizeKB <= 0)
            return rc::BadSize;
        if (!driverAnswers())
            return rc::DriverNotReady;
        auto progress = vmqe::progressOf(callback, user1, user2, user3, user4, user5, user6);
        std::string container = absolutePath(path);
        uint64_t hiddenBytes = static_cast<uint64_t>(*sizeKB) * 1024;
        DriverClient client;
        // The outer drive's file system first gives up the region at its end, so that nothing
        // written to the outer drive can ever reach the hidden one.
        int result = client.shrink(container, static_cast<uint64_t>(offset), outerPassword, hiddenBytes);
        if (result != rc::Ok)
            return result;
        result = vmqe::createHiddenVolume(container, static_cast<uint64_t>(offset), outerPassword, hiddenPassword,
                                          hiddenBytes, progress);
        if (result != rc::Ok)
            return result;
        // The outer drive stays whatever happens; only the new compartment is formatted.
        return client.format(container, static_cast<uint64_t>(offset), hiddenPassword, fileSystem && *fileSystem == 0,
                             progress);
    });
}

VMQE_EXPORT int32_t VMQDoesDriveSupportExpandable(const char* path)
{
    return vmqe::guarded(__func__, [&]() -> int32_t {
        if (!path || !path[0])
            return rc::BadParameter;
        std::error_code ec;
        std::filesystem::path target = absolutePath(path);
        std::filesystem::path folder = std::filesystem::is_directory(target, ec) ? target : target.parent_path();
        if (!std::filesystem::is_directory(folder, ec))
            return rc::BadPath;
        // A growing drive needs sparse files: make one and see whether its hole takes no space.
        std::string probe = (folder / ".vmqe-sparse-XXXXXX").string();
        int fd = ::mkstemp(probe.data());
        if (fd < 0)
            return rc::NotExpandable;
        constexpr off_t kProbeSize = 4 * 1024 * 1024;
        bool sparse = false;
        if (::ftruncate(fd, kProbeSize) == 0 && ::pwrite(fd, "x", 1, kProbeSize - 1) == 1 && ::fsync(fd) == 0) {
            struct stat st;
            sparse = ::fstat(fd, &st) == 0 && static_cast<off_t>(st.st_blocks) * 512 < kProbeSize / 2;
        }
        ::close(fd);
        ::unlink(probe.c_str());
        return sparse ? rc::Ok : rc::NotExpandable;
    });
}
