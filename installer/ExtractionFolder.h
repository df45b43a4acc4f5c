#pragma once

#include <string>
#include <utility>

namespace vmq {

class TmxStoredItem;

// A program's private folder for what it extracts from its payload store (the launcher's
// engine, the installer's temporary engine library): made with mkdtemp (mode 0700) in the
// temporary folder, locked while this run lives, removed at every exit. A folder of an earlier
// run of the same user and program whose lock nobody holds any more (a crash) is removed by
// the next start.
class ExtractionFolder {
public:
    static constexpr const char* Prefix = "VMQVagant-";

    ExtractionFolder() = default;
    explicit ExtractionFolder(std::string prefix) : m_prefix(std::move(prefix)) {}
    ~ExtractionFolder(); // removes the folder
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // `tempFolder` with or without trailing "/". False (with `error`) when it cannot be made.
    [[nodiscard]] bool create(const std::string& tempFolder, std::string* error);
    bool isCreated() const { return !m_path.empty(); }
    // The folder with its trailing "/".
    std::string path() const { return m_path.empty() ? std::string() : m_path + "/"; }

    // Writes the item's original bytes under `fileName` in the folder and checks the written
    // file against the item's size and CRC-32; a file that does not match is removed.
    [[nodiscard]] bool writeItem(TmxStoredItem& item, const std::string& fileName, std::string* writtenPath, std::string* error);
    // Writes `bytes` under `fileName` (mode 0700), no check beyond the write itself.
    [[nodiscard]] bool writeBytes(const std::string& fileName, const void* bytes, size_t count, std::string* writtenPath,
                    std::string* error);

    // Deletes the folder and everything in it; the object then holds nothing.
    void remove();

    // Removes left-overs of earlier runs of this user in `tempFolder`; returns how many.
    static int removeLeftOvers(const std::string& tempFolder, const std::string& prefix = Prefix);

private:
    std::string m_prefix = Prefix;
    std::string m_path;
    int m_lockFd = -1;
};

// True when the file at `path` has exactly `size` bytes with zlib's CRC-32 `crc`.
bool FileMatches(const std::string& path, uint64_t size, uint32_t crc);

} // namespace vmq
