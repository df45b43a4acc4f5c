#pragma once

namespace vmq {

// The options page's hot-key fields by their tags, as the page tells them and the system events
// register them.
struct HotKeyTags {
    static constexpr int CloseAll = 8;
    static constexpr int Quit = 10;
    static constexpr int SlotKeys = -1; // the slot keys' box, which has no field
};

} // namespace vmq
