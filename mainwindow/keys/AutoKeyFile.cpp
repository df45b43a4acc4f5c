/*
 * Reads a fixed-size key file into the current key and builds the path of a drive's automatic key
 * file. The raw bytes live only in a stack buffer, which is cleansed before returning.
 */
#include "mainwindow/keys/AutoKeyFile.h"

#include "credentials/KeyFile.h"
#include "mainwindow/keys/KeyMaterial.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vmq {

namespace {
constexpr size_t kKeyFileSize = 256;
} // namespace

bool ReadKeyFileForDrive(KeyMaterial& keys, const std::string& path)
{
    struct stat st {};
    // The size is checked before opening, so any file that is not exactly 256 bytes is ignored
    // without being read.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeyFileSize))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char buffer[kKeyFileSize];
    size_t got = 0;
    // Interrupted reads are retried. End of file or an error stops the loop, and the short count
    // then makes the result false.
    while (got < kKeyFileSize) {
        const ssize_t n = ::read(fd, buffer + got, kKeyFileSize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    const bool whole = got == kKeyFileSize;
    if (whole) {
        const SecureString key = KeyFile::KeyOfPool(std::string_view(reinterpret_cast<const char*>(buffer), kKeyFileSize));
        keys.SetCachedPassword(key.view(), path);
    }
    // Cleansed whether or not the key was taken.
    OPENSSL_cleanse(buffer, sizeof buffer);
    return whole;
}

std::string AutoKeyFilePath(const std::string& keyFolder, const std::string& displayName)
{
    std::string name = displayName;
    const size_t dot = name.find_last_of('.');
    // The test dot > 0 keeps a name such as ".hidden" whole. Example: "Work.vmq" in folder "/keys"
    // gives "/keys/Work.vmk".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    std::string folder = keyFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name + ".vmk";
}

} // namespace vmq
