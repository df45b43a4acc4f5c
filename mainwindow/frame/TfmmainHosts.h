#pragma once

// The window's side of each area: one host class per area, defined in that area's
// Tfmmain_<area>.cpp. Only the frame's own sources include this header; each of them includes
// the one host interface it implements, so a change to an area's host recompiles its file only.
// The message dialogs are here: the frame hands them to every area it builds.

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/frame/Tfmmain.h"

#include <memory>

class CreateWizardHost;
class FavouritesHost;
class OptionsHost;
class PartitionsHost;
class PkiHost;
class SlotsHost;
class SystemEventsHost;
class ToolsHost;

namespace vmq {
class CardHost;
class CardTokenEventsHost;
class CommanderHost;
class DriveOperationsHost;
class InstanceHost;
class KeyAreaHost;
class TokenHost;
}

struct Tfmmain::Hosts {
    ~Hosts(); // in Tfmmain.cpp, where every host interface is complete

    class Keys;
    std::unique_ptr<vmq::KeyAreaHost> keys;
    class Drives;
    std::unique_ptr<vmq::DriveOperationsHost> drives;
    class Instance;
    std::shared_ptr<vmq::InstanceHost> instance;
    class Events;
    std::unique_ptr<SystemEventsHost> events;
    class Slots;
    std::unique_ptr<SlotsHost> driveSlots;
    class Options;
    std::unique_ptr<OptionsHost> options;
    class Partitions;
    std::unique_ptr<PartitionsHost> partitions;
    class Pki;
    std::unique_ptr<PkiHost> pki;
    class Tools;
    std::unique_ptr<ToolsHost> tools;
    class Favourites;
    std::unique_ptr<FavouritesHost> favourites;
    class Commander;
    std::unique_ptr<vmq::CommanderHost> commander;
    class Wizard;
    std::unique_ptr<CreateWizardHost> wizard;
    class Cards;
    std::unique_ptr<vmq::CardHost> cards;
    class Tokens;
    std::unique_ptr<vmq::TokenHost> tokens;
    class CardTokens;
    std::unique_ptr<vmq::CardTokenEventsHost> cardTokens;
};
