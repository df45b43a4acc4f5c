#pragma once

#include "installer/TmxStoredItem.h"

#include <memory>
#include <string>
#include <vector>

namespace vmq {

class TmxStorage;

// The items of one store, in order. New items get the first free default name
// "mxStoredItem<n>".
class TmxStoredItems {
public:
    explicit TmxStoredItems(TmxStorage* owner) : m_owner(owner) {}
    TmxStoredItems(const TmxStoredItems&) = delete;
    TmxStoredItems& operator=(const TmxStoredItems&) = delete;

    TmxStorage* Owner() const { return m_owner; }
    int Count() const { return static_cast<int>(m_items.size()); }
    TmxStoredItem* Items(int index) const;
    TmxStoredItem& Add();
    void Delete(int index);
    void Clear();
    // Replaces the items by full copies of the given ones.
    void Assign(const TmxStoredItems& source);
    void Swap(TmxStoredItems& other) { m_items.swap(other.m_items); fixCollection(); other.fixCollection(); }

    // For the item list editor: one attribute, "Name".
    static int AttrCount() { return 1; }
    static std::string AttrName(int index) { return index == 0 ? "Name" : std::string(); }
    std::string AttrValue(int attr, int index) const;

    // Another item than `except` whose name equals `name`, case-insensitively.
    bool NameTaken(const std::string& name, const TmxStoredItem* except) const;
    // Told when an item's name changed.
    void Changed(TmxStoredItem&) { ++m_changes; }
    int ChangeCount() const { return m_changes; }

private:
    std::string defaultName() const;
    void fixCollection();

    TmxStorage* m_owner;
    std::vector<std::unique_ptr<TmxStoredItem>> m_items;
    int m_changes = 0;
};

// Case-insensitive equality of two names with Unicode case folding.
bool SameStoreName(const std::string& a, const std::string& b);

} // namespace vmq
