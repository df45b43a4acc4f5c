#pragma once

namespace vmq {

// What dropping files on the window's drive slots does: only one drive file onto a free slot
// opens it there; every other drop is refused while dragging already.
class SlotDropRules {
public:
    enum class Effect { None, Link };
    static Effect DragEffect(bool onSlotButton, int fileCount, bool slotFree)
    {
        return onSlotButton && fileCount == 1 && slotFree ? Effect::Link : Effect::None;
    }
    // The drop itself also needs the file not to be open in a slot already.
    static bool OpensOnDrop(bool onSlotButton, int fileCount, bool slotFree, bool fileAlreadyOpen)
    {
        return DragEffect(onSlotButton, fileCount, slotFree) == Effect::Link && !fileAlreadyOpen;
    }
};

} // namespace vmq
