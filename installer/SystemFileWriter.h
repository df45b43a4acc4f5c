#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vmq {

// Puts a file into a system folder so that a running program or a loaded library under the
// old file keeps its own copy: the bytes go to a fresh temporary name in the target folder
// (O_EXCL, owned by root when root writes), are synced, and are renamed over the target. A link
// at the target is replaced, never followed; a folder in the way fails.
class SystemFileWriter {
public:
    [[nodiscard]] static bool Write(const std::string& target, const std::vector<uint8_t>& bytes, mode_t mode, std::string* error);
    // Copies the file at `source` (opened as it is, e.g. /proc/self/exe) to `target`.
    [[nodiscard]] static bool Copy(const std::string& source, const std::string& target, mode_t mode, std::string* error);
    // Deletes the file (or link) at `target`; a missing file counts as deleted, a folder fails.
    [[nodiscard]] static bool Remove(const std::string& target, std::string* error);
    // Writes all `n` bytes to `fd`, through short writes and interruptions.
    [[nodiscard]] static bool WriteAll(int fd, const uint8_t* bytes, size_t n);

private:
    [[nodiscard]] static bool writeFrom(int sourceFd, const std::vector<uint8_t>* bytes, const std::string& target, mode_t mode,
                          std::string* error);
};

} // namespace vmq
