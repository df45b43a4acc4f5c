#pragma once

#include "mainwindow/services/FavouriteList.h"

#include <functional>
#include <string>

namespace vmq {

// Reading and writing the favourites list files.
class FavouriteListFile {
public:
    // Fills the places named by the records of "Fast8.lst" (or, with `oldFormat`, "Fast.lst"):
    // a record with an index outside 0..11 is skipped, a cut last record ends the reading with
    // the records before it. Each loaded favourite gets its button caption and its presence mark.
    // False when the file cannot be read.
    static bool Load(const std::string& file, FavouriteList& list, bool oldFormat = false);

    // Writes one record per defined favourite for which `keep` says yes, in index order, to a
    // new file renamed over `file`, so a failed save leaves the old list. A favourite with a
    // field too long for its record fails the save before anything is written: `error` then
    // names it and `entryTooLong` holds its index (else -1).
    [[nodiscard]] static bool Save(const std::string& file, const FavouriteList& list,
                     const std::function<bool(int)>& keep = {}, std::string* error = nullptr,
                     int* entryTooLong = nullptr);
};

} // namespace vmq
