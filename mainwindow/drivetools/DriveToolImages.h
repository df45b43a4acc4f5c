#pragma once

#include <QPixmap>

namespace vmq {

// The pictures of the drive tools, drawn at run time: 9 access control, 10 redirection,
// 11 redirection active, 12 redirection set up but not active.
class DriveToolImages {
public:
    static QPixmap Pixmap(int index);
};

} // namespace vmq
