#pragma once

// What the window's system events need of the window itself: whether it is closing or handing
// over, the tray, and the favourites' trigger words.

#include <QString>

#include <string_view>

class SystemEventsHost {
public:
    virtual ~SystemEventsHost() = default;

    // The program is closing: no event starts anything new.
    virtual bool Closing() const = 0;
    // The program ends, closes all drives in an emergency or hands over to an elevated restart.
    virtual bool VolumeEventsPaused() const = 0;
    // False when there is no tray whose symbol the balloon could point at (nothing shown).
    virtual bool ShowTrayBalloon(const QString& title, const QString& text) = 0;
    // The favourite whose trigger word the typed text ends in; -1 none.
    virtual int FavouriteIndexOfTrigger(std::string_view typed) const = 0;
};
