#pragma once

// TClassRegistry: the process-wide list of hash or cipher classes that a manager picks from by
// name. Each entry is "name=group" with its class attached, as the managers' Algorithm and
// Description properties read it.
//   auto& reg = HashRegistry();
//   THashClassRef c = reg.FindByName("Secure Hash Algorithm 1");   // THash_SHA1
//   reg.EntryOf(c)->group;                                          // "Hash"

#include "core/TextHelpers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// Lower-cases ASCII only: registry names are compared like the string list that held them.
inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// ClassRef is a pointer to a class descriptor that has a `className` member.
template <typename ClassRef>
class TClassRegistry {
public:
    struct Entry {
        std::string name;
        std::string group;
        ClassRef cls;
    };

    // An empty name becomes the class name without its leading "T" and without everything up to
    // and including the first "_" ("THash_SHA1" -> "SHA1"). Registering a class again replaces
    // its entry's text.
    void Register(ClassRef cls, std::string name, std::string group)
    {
        if (name.empty())
            name = DefaultName(cls->className);
        for (Entry& e : m_entries) {
            if (e.cls == cls) {
                e.name = std::move(name);
                e.group = std::move(group);
                return;
            }
        }
        m_entries.push_back({std::move(name), std::move(group), cls});
    }

    static std::string DefaultName(std::string_view className)
    {
        if (!className.empty() && className.front() == 'T')
            className.remove_prefix(1);
        size_t us = className.find('_');
        if (us != std::string_view::npos)
            className.remove_prefix(us + 1);
        return std::string(className);
    }

    // Registry names are matched without regard to case.
    ClassRef FindByName(std::string_view name) const
    {
        for (const Entry& e : m_entries)
            if (EqualsNoCase(e.name, name))
                return e.cls;
        return nullptr;
    }

    // Stored class names must match exactly.
    ClassRef FindByClassName(std::string_view className) const
    {
        for (const Entry& e : m_entries)
            if (className == e.cls->className)
                return e.cls;
        return nullptr;
    }

    const Entry* EntryOf(ClassRef cls) const
    {
        for (const Entry& e : m_entries)
            if (e.cls == cls)
                return &e;
        return nullptr;
    }

    // The registry name of a class; empty when it is not registered.
    std::string NameOf(ClassRef cls) const
    {
        const Entry* e = EntryOf(cls);
        return e ? e->name : std::string();
    }

    // A manager's Description: the group text trimmed, ", " when it is not empty, then `tail`.
    std::string Describe(ClassRef cls, const std::string& tail) const
    {
        const Entry* e = EntryOf(cls);
        std::string out = e ? TrimText(e->group) : std::string();
        if (!out.empty())
            out += ", ";
        return out + tail;
    }

    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace vmq
