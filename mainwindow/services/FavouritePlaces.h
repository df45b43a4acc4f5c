#pragma once

namespace vmq {

// Whether a new drive can still become a favourite; the favourites area implements it.
class FavouritePlaces {
public:
    virtual ~FavouritePlaces() = default;
    virtual bool FavouritePlaceFree() = 0;
};

} // namespace vmq
