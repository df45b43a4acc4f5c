#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace vmq {

// Replaces a file's content as a whole: the bytes go to a temporary file in the same folder,
// which is flushed and then renamed over the target, so a crash leaves either the old or the
// new file, never half of one. A target that is a symbolic link is followed, so the link stays,
// unless `Links::Replace` is asked for: then the link itself is replaced by the file and whatever
// it points at stays untouched (files in folders that others write to).
// An existing target keeps its permission bits; a new one gets `newFileMode`.
class AtomicFile {
public:
    enum class Links { Follow, Replace };
    [[nodiscard]] static bool write(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                      mode_t newFileMode = 0644, Links links = Links::Follow);
    // The whole file; false when it cannot be read (a missing file included). With
    // `Links::Replace` a symbolic link is not read through and counts as missing.
    [[nodiscard]] static bool read(const std::string& path, std::string& bytes, std::string* error = nullptr,
                     Links links = Links::Follow);
};

} // namespace vmq
