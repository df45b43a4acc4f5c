#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vmq {

class TmxStoredItems;

enum class TCompressionLevel : uint8_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// One named file of a payload store: its stored bytes (one zlib stream, or the raw bytes with
// clNone), its name, original file name and original size. Items are inflated only when they
// are extracted or their compression changes.
class TmxStoredItem {
public:
    using ItemEvent = std::function<void(TmxStoredItem&)>;
    using ItemStreamEvent = std::function<void(TmxStoredItem&, std::ios&)>;

    explicit TmxStoredItem(TmxStoredItems* collection);
    ~TmxStoredItem();
    TmxStoredItem(const TmxStoredItem&) = delete;
    TmxStoredItem& operator=(const TmxStoredItem&) = delete;

    TmxStoredItems* Collection() const { return m_collection; }

    int32_t Tag() const { return m_tag; }
    void SetTag(int32_t tag) { m_tag = tag; }

    const std::string& Name() const { return m_name; }
    // Raises StoreError "Duplicated stored item name" when another item carries the name.
    void SetName(const std::string& name);

    const std::string& FileName() const { return m_fileName; }
    uint32_t FileSize() const { return m_fileSize; }
    // Taken only while the store is being read; ignored at other times.
    void SetFileName(const std::string& fileName);
    void SetFileSize(uint32_t fileSize);

    TCompressionLevel Compression() const { return m_compression; }
    // Outside loading, a change re-stores the original bytes at the new level.
    void SetCompression(TCompressionLevel level);

    // CRC-32 (zlib's) of the original bytes, kept with the item so that an extracted file can
    // be checked against what was stored.
    uint32_t OriginalCrc32() const { return m_originalCrc; }
    void SetOriginalCrc32(uint32_t crc);

    uint64_t Size() const { return m_stored.size(); }
    std::string Ratio() const;

    void ExtractToStream(std::ostream* target);
    void ExtractToFile(const std::string& path);
    void StoreFromStream(std::istream* source);
    // Build-time filling: stores the file and takes its base name (or the given one) and size.
    void StoreFromFile(const std::string& path, const std::string& fileName = {});

    // Converts the item to clNone in memory and gives its own stored bytes, which then are
    // the original file's bytes; they stay owned by the item.
    const std::vector<uint8_t>& UnpackedItemStream();

    // The stored item format: u32 N, then the N stored bytes.
    void ReadStoredData(std::istream& stream);
    void WriteStoredData(std::ostream& stream) const;
    const std::vector<uint8_t>& StoredBytes() const { return m_stored; }
    void SetStoredBytes(std::vector<uint8_t> bytes) { m_stored = std::move(bytes); }

    // Copies the source's Tag and stored bytes.
    void Assign(const TmxStoredItem& source);

    ItemEvent OnCreate;
    ItemEvent OnDestroy;
    ItemStreamEvent OnBeforeLoad;
    ItemStreamEvent OnBeforeSave;
    ItemEvent OnAfterLoad;
    ItemEvent OnAfterSave;

private:
    friend class TmxStoredItems;
    bool loading() const;
    void storeBytes(std::istream& source, uint64_t size);

    TmxStoredItems* m_collection;
    int32_t m_tag = 0;
    std::string m_name;
    std::string m_fileName;
    uint32_t m_fileSize = 0;
    uint32_t m_originalCrc = 0;
    std::vector<uint8_t> m_stored;
    TCompressionLevel m_compression = TCompressionLevel::clDefault;
};

// "%f" of part / whole x 100 followed by "%"; "100%" when whole is 0.
std::string StoreRatioText(uint64_t part, uint64_t whole);

} // namespace vmq
