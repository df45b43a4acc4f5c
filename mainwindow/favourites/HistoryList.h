#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vmq {

// The recently opened drive files: newest first, at most ten, no two that differ only in case.
class HistoryList {
public:
    static constexpr size_t kMaxEntries = 10;

    bool enabled = true; // the "History" option
    std::vector<std::string> entries;

    // Only with the option on and a path not yet listed; a listed path keeps its place.
    void AddToHistory(const std::string& path);
    void ClearHistory() { entries.clear(); }
    bool Contains(const std::string& path) const;

    // Reads "history.lst" when it exists (false when it does not or cannot be read).
    bool LoadHistory(const std::string& file);
    // Removes the file, then writes the list when the option is on and the list is not empty;
    // the new file is renamed into place only when wholly written.
    [[nodiscard]] bool SaveHistory(const std::string& file) const;

    // The entries a user can open now: `available` says the file is on an available drive and
    // exists, `isOpen` that it is open in some slot.
    std::vector<std::string> VisibleHistory(const std::function<bool(const std::string&)>& available,
                                            const std::function<bool(const std::string&)>& isOpen) const;
};

} // namespace vmq
