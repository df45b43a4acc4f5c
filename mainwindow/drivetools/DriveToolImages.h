#pragma once

#include <QPixmap>
#include <QString>

namespace vmq {

struct TSlotInfo;

// The pictures of the drive tools, drawn at run time: 9 access control, 10 redirection,
// 11 redirection active, 12 redirection set up but not active.
class DriveToolImages {
public:
    static QPixmap Pixmap(int index);
    // The marks a slot's label shows after its letter, as rich text.
    static QString SlotMarks(const TSlotInfo& slot);
};

} // namespace vmq
