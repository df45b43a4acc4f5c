#pragma once

#include "installer/TmxStoredItems.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vmq {

// A payload store: the files a program carries inside its executable. The build writes the
// store file (PayloadStoreFile); the program links its bytes in and reads them at start.
class TmxStorage {
public:
    static constexpr uint16_t VersionValue = 258;

    TmxStorage() : m_items(this) {}
    TmxStorage(const TmxStorage&) = delete;
    TmxStorage& operator=(const TmxStorage&) = delete;

    TmxStoredItems& StoredItems() { return m_items; }
    const TmxStoredItems& StoredItems() const { return m_items; }
    void SetStoredItems(const TmxStoredItems& items) { m_items.Assign(items); }

    std::string Version() const;
    uint64_t Size() const;
    uint64_t OriginalSize() const;
    std::string Ratio() const;

    // Null for an index outside the items.
    TmxStoredItem* StoredItemAt(int index) const { return m_items.Items(index); }
    // First item whose name equals `name` case-insensitively; null when none.
    TmxStoredItem* FindStoredItem(const std::string& name) const;

    // Reading the store: either every item is loaded, or none and `error` says why.
    [[nodiscard]] bool LoadFromBytes(std::span<const uint8_t> bytes, std::string* error);
    [[nodiscard]] bool LoadFromFile(const std::string& path, std::string* error);
    // A store linked into this program under `name` (vmq_embed_payload_store).
    [[nodiscard]] bool LoadFromEmbedded(const std::string& name, std::string* error);

    std::vector<uint8_t> SaveToBytes() const;
    [[nodiscard]] bool SaveToFile(const std::string& path, std::string* error) const;

    // True while items are being read in: file name, size and compression are only recorded.
    bool Loading() const { return m_loading; }

private:
    friend class PayloadStoreFile;
    TmxStoredItems m_items;
    bool m_loading = false;
};

} // namespace vmq
