#pragma once

// The window's side of each area: one host class per area, defined in that area's
// Tfmmain_<area>.cpp. Only the frame's own sources include this header; each of them includes
// the one host interface it implements, so a change to an area's host recompiles its file only.
// The message dialogs are here: the frame hands them to every area it builds.

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/frame/Tfmmain.h"

#include <memory>

class FavouritesHost;
class SystemEventsHost;

namespace vmq {
class RunState;
class CardTokenEventsHost;
}

struct Tfmmain::Hosts {
    ~Hosts(); // in Tfmmain.cpp, where every host interface is complete

    class Events;
    std::unique_ptr<SystemEventsHost> events;
    class Favourites;
    std::unique_ptr<FavouritesHost> favourites;
    class RunState;
    std::unique_ptr<vmq::RunState> run;
    class CardTokens;
    std::unique_ptr<vmq::CardTokenEventsHost> cardTokens;
};
