#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace vmq {

// Replaces a file's content as a whole: the bytes go to a temporary file in the same folder,
// which is flushed and then renamed over the target, so a crash leaves either the old or the
// new file, never half of one. A target that is a symbolic link is followed, so the link stays.
// An existing target keeps its permission bits; a new one gets `newFileMode`.
class AtomicFile {
public:
    static bool write(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                      mode_t newFileMode = 0644);
    // The whole file; false when it cannot be read (a missing file included).
    static bool read(const std::string& path, std::string& bytes, std::string* error = nullptr);
};

} // namespace vmq
