#pragma once

#include <string>

namespace vmq {

// What Ctrl with the right button on an open slot asks the favourites: whether its drive is one
// already, whether a place is free, and to make it one. The favourites implement it.
class SlotFavourites {
public:
    virtual ~SlotFavourites() = default;
    virtual bool IsFavouritePath(const std::string& path) = 0;
    virtual bool FavouritePlaceFree() = 0;
    [[nodiscard]] virtual bool MakeSlotFavourite(int slot) = 0;
};

} // namespace vmq
