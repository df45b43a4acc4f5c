/*
 * Keeps the recently opened paths in entries, newest first and capped at kMaxEntries, with
 * Contains rejecting any path that SamePathNoCase matches. AddToHistory and LoadHistory fill the
 * list, SaveHistory writes it back with CRLF line ends or removes the file, and VisibleHistory
 * filters it through caller-supplied tests without changing it.
 */
#include "mainwindow/favourites/HistoryList.h"

#include "mainwindow/services/FavouriteList.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <unistd.h>

namespace vmq {

bool HistoryList::Contains(const std::string& path) const {
    for (const std::string& e : entries)
        if (SamePathNoCase(e, path))
            return true;
    return false;
}

void HistoryList::AddToHistory(const std::string& path) {
    if (!enabled || path.empty() || Contains(path))
        return;
    // With ten entries the oldest is cut first, so after the insert the list still holds ten.
    if (entries.size() >= kMaxEntries)
        entries.resize(kMaxEntries - 1);
    entries.insert(entries.begin(), path);
}

bool HistoryList::LoadHistory(const std::string& file) {
    std::string bytes;
    // A failed read returns before clearing, keeping the current entries.
    if (!AtomicFile::read(file, bytes))
        return false;
    entries.clear();
    size_t at = 0;
    while (at < bytes.size() && entries.size() < kMaxEntries) {
        size_t end = bytes.find('\n', at);
        std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Both "\n" and "\r\n" line ends are accepted; empty lines and duplicates are skipped.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && !Contains(line))
            entries.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return true;
}

bool HistoryList::SaveHistory(const std::string& file) const {
    if (!enabled || entries.empty())
        return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    std::string bytes;
    for (const std::string& e : entries)
        bytes += e + "\r\n";
    return AtomicFile::write(file, bytes, nullptr, 0600);
}

std::vector<std::string> HistoryList::VisibleHistory(const std::function<bool(const std::string&)>& available,
                                                     const std::function<bool(const std::string&)>& isOpen) const {
    std::vector<std::string> out;
    for (const std::string& e : entries)
        if (available(e) && !isOpen(e))
            out.push_back(e);
    return out;
}

} // namespace vmq
