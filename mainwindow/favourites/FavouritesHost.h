#pragma once

// What the favourites need from below: opening and closing drives, the partition chooser of the
// favourite dialog, and whether a card or a token can give a drive's key.

#include "mainwindow/drives/DriveOpener.h"

#include <QString>

#include <functional>
#include <string>

class FavouritesHost {
public:
    virtual ~FavouritesHost() = default;

    // ---- drives ----
    virtual bool IsFileOrDevicePresent(const std::string& path) = 0;
};
