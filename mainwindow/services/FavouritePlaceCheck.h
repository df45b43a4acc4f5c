#pragma once

namespace vmq {

// Whether a new drive can still become a favourite; the favourites area implements it.
class FavouritePlaceCheck {
public:
    virtual ~FavouritePlaceCheck() = default;
    virtual bool FavouritePlaceFree() = 0;
};

} // namespace vmq
