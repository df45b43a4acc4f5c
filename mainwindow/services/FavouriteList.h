#pragma once

#include "mainwindow/services/FastAccessInfo.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// What a click on a favourite does.
enum class FavouriteClick {
    Nothing, // index outside 0..11
    Define,  // empty place (or one without a path): the define dialog
    Open,    // defined, its path open in no slot
    Close,   // defined and open
};

// The twelve favourites and the two tick counters, with the operations that keep their buttons
// in step with the drives. The drive state comes in through the callbacks, so a test drives it
// without a window or an engine.
class FavouriteList {
public:
    FavouritePlaces places;
    int checkedClosed = 0; // ticked favourites whose drive is closed ("Öffnen" visible while > 0)
    int checkedOpen = 0;   // ticked favourites whose drive is open ("Schließen" likewise)

    std::function<bool(const std::string&)> isInCloudFolder = [](const std::string&) { return false; };
    std::function<bool(const std::string&)> isFileOrDevicePresent = [](const std::string&) { return true; };
    // Whether the path is open in some slot.
    std::function<bool(const std::string&)> isPathOpen = [](const std::string&) { return false; };

    int FirstFreeFavourite() const;
    int FavouriteIndexOfPath(const std::string& path) const;
    bool IsFavouritePath(const std::string& path) const;
    // -1, or the favourite other than `except` that already uses `path`.
    int OtherFavouriteWithPath(const std::string& path, int except) const;

    void SetFavouriteButtonState(int index, bool readOnly, bool closed);
    void UpdateFavouritesForPath(const std::string& path, bool opened, bool readOnly);

    void CopyFavourite(int source, int target);
    void SwapFavourites(int a, int b);
    void ClearFavourite(int f);
    void CompactFavourites(bool sort);
    void SortFavouritesByCaption();

    // The button image, notes and missing mark from whether the path is present.
    void MarkPresence(int index);

    FavouriteClick ClickDecision(int index) const;
    bool IsOpen(int index) const;
    // Favourites that open at start: flagged, not missing and not open yet, in index order.
    std::vector<int> OpenAtStartIndices() const;
    std::vector<int> LoadAllCheckedIndices(bool ctrlHeld) const;
    std::vector<int> UnloadAllCheckedIndices(bool ctrlHeld) const;
    // The tick handler; returns the state the check box must show.
    bool Tick(int index, bool checked);
    // The first favourite whose trigger word occurs in `typed` (without regard to case), or -1.
    // The first defined favourite whose trigger word the typed text holds, without regard to case.
    int FavouriteIndexOfTrigger(std::string_view typed) const;
    // Case-insensitive (ASCII and Latin-1 letters) containment of UTF-8 texts, without copies.
    static bool ContainsCaseless(std::string_view text, std::string_view word);

    std::string Hint(int index) const;
    // The share name of a favourite: caption + "_" + letter.
    static std::string ShareName(const TFastAccessInfo& info);
};

// Case-insensitive comparison in the user's locale.
bool SamePathNoCase(const std::string& a, const std::string& b);

} // namespace vmq
