/*
 * Paints each drive tool picture into a transparent 16 by 16 pixmap with antialiasing; an unknown
 * index gives a blank pixmap.
 */
#include "mainwindow/drivetools/DriveToolImages.h"

#include <QPainter>
#include <QPainterPath>

namespace vmq {

QPixmap DriveToolImages::Pixmap(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 9:
        p.setPen(QPen(QColor(0xB0, 0x20, 0x20), 2));
        // Arc angles are in sixteenths of a degree, so this is the upper half of the ellipse,
        // drawn above a filled red block.
        p.drawArc(QRectF(4, 1, 8, 9), 0, 180 * 16);
        p.fillRect(QRectF(2.5, 7, 11, 8), QColor(0xB0, 0x20, 0x20));
        break;
    case 10: {
        p.setPen(QPen(QColor(0x20, 0x60, 0xC0), 2));
        QPainterPath path;
        // Two arrows: one pointing right on the upper line, one pointing left on the lower.
        path.moveTo(2, 5);
        path.lineTo(13, 5);
        path.moveTo(10, 2);
        path.lineTo(13, 5);
        path.lineTo(10, 8);
        path.moveTo(14, 11);
        path.lineTo(3, 11);
        path.moveTo(6, 8);
        path.lineTo(3, 11);
        path.lineTo(6, 14);
        p.drawPath(path);
        break;
    }
    case 11:
    case 12:
        p.setPen(Qt::NoPen);
        p.setBrush(index == 11 ? QColor(0x3C, 0xB0, 0x43) : QColor(0x90, 0x90, 0x90));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    default:
        break;
    }
    return pixmap;
}

} // namespace vmq
