#pragma once

// What the window's system events need of the window beside them: the tray and the favourites'
// trigger words.

#include <QString>

#include <string_view>

class SystemEventsHost {
public:
    virtual ~SystemEventsHost() = default;

    // False when there is no tray whose symbol the balloon could point at (nothing shown).
    virtual bool ShowTrayBalloon(const QString& title, const QString& text) = 0;
};
