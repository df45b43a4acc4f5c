#pragma once

#include <QIcon>
#include <QString>

namespace vmq {

struct TSlotInfo;

// The pictures of the drive states (slot buttons) and of the tray icon, drawn at run time.
class DriveStateImages {
public:
    // Slot images: 0 free, 2 open, 3 open read-only, 16 open in a cloud folder, 17 read-only there.
    static QIcon SlotImage(int index);
    // Tray images: 0 no drive open, 1 a read-only drive open, 2 drives open.
    static QIcon TrayImage(int index);
    // Favourite images: the slot images, plus 1 a defined favourite whose drive is closed and
    // 6 one whose file is missing.
    static QIcon FavouriteImage(int index);
    // The marks a slot's label shows after its letter (redirection, access rules), as rich text.
    static QString SlotMarks(const TSlotInfo& slot);
};

} // namespace vmq
