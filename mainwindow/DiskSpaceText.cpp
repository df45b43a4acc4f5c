/*
 * Measures the disk space a file really occupies, and spells a byte count out in German units.
 */
#include "mainwindow/DiskSpaceText.h"

#include <sys/stat.h>

namespace vmq {

int64_t FileSizeOnDisk(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    // st_blocks counts 512-byte units; the smaller of this and st_size is returned, so a sparse
    // file reports only its allocated bytes.
    const int64_t allocated = static_cast<int64_t>(st.st_blocks) * 512;
    return allocated < st.st_size ? allocated : static_cast<int64_t>(st.st_size);
}

std::string ByteCountToGermanText(int64_t bytes)
{
    // Zero or negative counts give an empty text.
    if (bytes <= 0)
        return {};
    struct Unit {
        int64_t size;
        const char* word;
    };
    static const Unit units[] = { { int64_t(1) << 30, " Gigabyte" }, { int64_t(1) << 20, " Megabyte" },
        { int64_t(1) << 10, " Kilobyte" } };
    for (const Unit& u : units) {
        if (bytes >= u.size) {
            // Example: 1536 bytes gives "1 Kilobyte und 512 Byte".
            std::string text = std::to_string(bytes / u.size) + u.word;
            const int64_t rest = bytes % u.size;
            if (rest > 0)
                text += " und " + ByteCountToGermanText(rest);
            return text;
        }
    }
    return std::to_string(bytes) + " Byte";
}

} // namespace vmq
