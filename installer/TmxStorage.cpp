/*
 * Holds a list of stored items and gives their totals, lookup by name, and loading and saving
 * through PayloadStoreFile. Every loader ends in LoadFromBytes, so each source gets the same
 * checks and the same rule of leaving the store unchanged on failure.
 */
#include "installer/TmxStorage.h"

#include "contracts/AtomicFile.h"
#include "installer/EmbeddedStores.h"
#include "installer/PayloadStoreFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace vmq {

std::string TmxStorage::Version() const
{
    char text[16];
    // The high byte is the major part and the low byte the minor part: a VersionValue of 258 gives
    // "1.2".
    std::snprintf(text, sizeof text, "%d.%d", VersionValue >> 8, VersionValue & 0xFF);
    return text;
}

uint64_t TmxStorage::Size() const
{
    uint64_t sum = 0;
    for (int i = 0; i < m_items.Count(); ++i)
        sum += m_items.Items(i)->Size();
    return sum;
}

uint64_t TmxStorage::OriginalSize() const
{
    uint64_t sum = 0;
    for (int i = 0; i < m_items.Count(); ++i)
        sum += m_items.Items(i)->FileSize();
    return sum;
}

std::string TmxStorage::Ratio() const
{
    return StoreRatioText(Size(), OriginalSize());
}

TmxStoredItem* TmxStorage::FindStoredItem(const std::string& name) const
{
    // Linear scan that returns the first item SameStoreName accepts, so with two equal names only
    // the earlier item is ever found.
    for (int i = 0; i < m_items.Count(); ++i)
        if (SameStoreName(m_items.Items(i)->Name(), name))
            return m_items.Items(i);
    return nullptr;
}

bool TmxStorage::LoadFromBytes(std::span<const uint8_t> bytes, std::string* error)
{
    return PayloadStoreFile::Read(bytes, *this, error);
}

bool TmxStorage::LoadFromFile(const std::string& path, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "Der Datenspeicher \"" + path + "\" kann nicht gelesen werden";
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return LoadFromBytes(bytes, error);
}

bool TmxStorage::LoadFromEmbedded(const std::string& name, std::string* error)
{
    const std::span<const uint8_t> bytes = FindEmbeddedStore(name);
    // An empty span means the store is not linked in, and no parse is attempted.
    if (bytes.empty()) {
        if (error)
            *error = "Der Datenspeicher \"" + name + "\" fehlt im Programm";
        return false;
    }
    return LoadFromBytes(bytes, error);
}

std::vector<uint8_t> TmxStorage::SaveToBytes() const
{
    return PayloadStoreFile::Write(*this);
}

bool TmxStorage::SaveToFile(const std::string& path, std::string* error) const
{
    const std::vector<uint8_t> bytes = SaveToBytes();
    // Replaced whole or not at all, so a broken build never leaves half a store.
    contracts::AtomicReplacement file(path, 0644);
    // commit runs only after write has succeeded; in both failure cases the error text comes from
    // file.error().
    if (file.write(bytes.data(), bytes.size()) && file.commit())
        return true;
    if (error)
        *error = "Der Datenspeicher \"" + path + "\" kann nicht geschrieben werden (" + file.error() + ")";
    return false;
}

} // namespace vmq
