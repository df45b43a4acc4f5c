/*
 * Keeps one store's items in order as owned pointers, each item pointing back to this collection
 * so it can ask about loading and duplicate names. Names compare case-insensitively through
 * QString.
 */
#include "installer/TmxStoredItems.h"

#include <QString>

namespace vmq {

bool SameStoreName(const std::string& a, const std::string& b)
{
    // Both names are read as UTF-8, so "ABC" and "abc" count as the same.
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive)
        == 0;
}

TmxStoredItem* TmxStoredItems::Items(int index) const
{
    // An out-of-range index gives null rather than throwing.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

TmxStoredItem& TmxStoredItems::Add()
{
    auto item = std::make_unique<TmxStoredItem>(this);
    // Direct assignment: no duplicate check, no change count.
    item->m_name = defaultName();
    m_items.push_back(std::move(item));
    return *m_items.back();
}

void TmxStoredItems::Delete(int index)
{
    // Erasing destroys the item, which fires its OnDestroy; an out-of-range index is ignored.
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

void TmxStoredItems::Clear()
{
    m_items.clear();
}

void TmxStoredItems::Assign(const TmxStoredItems& source)
{
    if (&source == this)
        return;
    Clear();
    for (const auto& from : source.m_items) {
        TmxStoredItem& to = Add();
        to.Assign(*from);
        // Direct field copies skip SetName's check and SetCompression's re-storing.
        to.m_name = from->m_name;
        to.m_fileName = from->m_fileName;
        to.m_fileSize = from->m_fileSize;
        to.m_originalCrc = from->m_originalCrc;
        to.m_compression = from->m_compression;
    }
}

std::string TmxStoredItems::AttrValue(int attr, int index) const
{
    const TmxStoredItem* item = Items(index);
    return attr == 0 && item ? item->Name() : std::string();
}

bool TmxStoredItems::NameTaken(const std::string& name, const TmxStoredItem* except) const
{
    for (const auto& item : m_items)
        if (item.get() != except && SameStoreName(item->Name(), name))
            return true;
    return false;
}

std::string TmxStoredItems::defaultName() const
{
    // e.g. with "mxStoredItem1" and "MXSTOREDITEM2" present this returns "mxStoredItem3".
    for (int n = 1;; ++n) {
        std::string name = "mxStoredItem" + std::to_string(n);
        if (!NameTaken(name, nullptr))
            return name;
    }
}

void TmxStoredItems::fixCollection()
{
    // After Swap the items sit in another vector; without this their back pointers would still
    // name the old collection.
    for (auto& item : m_items)
        item->m_collection = this;
}

} // namespace vmq
