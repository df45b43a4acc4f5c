/*
 * Paints every drive icon at run time into a 32×32 pixmap with one helper: a rounded body with a
 * light dot, optionally overlaid with a cloud and a locked mark. The slot, favourite and tray
 * images choose its fill and marks by index. SlotMarks builds rich-text marks for a slot's cell.
 */
#include "mainwindow/services/DriveStateImages.h"

#include "mainwindow/services/SlotTable.h"

#include <QPainter>
#include <QPixmap>

namespace vmq {

namespace {

QIcon drawDrive(const QColor& fill, bool cloud, bool locked)
{
    QPixmap pixmap(32, 32);
    // Cleared to transparent first so the corners outside the rounded body stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(160), 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(3, 8, 26, 16), 4, 4);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(23, 16), 2, 2);
    // The cloud is drawn after the body and overlaps its top edge.
    if (cloud) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x3D, 0x51, 0x8D));
        painter.drawEllipse(QPointF(9, 8), 5, 4);
        painter.drawEllipse(QPointF(14, 6), 5, 5);
    }
    if (locked) {
        painter.setPen(QPen(QColor(0x80, 0x40, 0x00), 2));
        painter.setBrush(QColor(0xF0, 0xC0, 0x40));
        painter.drawRect(QRectF(6, 18, 8, 8));
    }
    return QIcon(pixmap);
}

} // namespace

QIcon DriveStateImages::SlotImage(int index)
{
    // Only indexes 2, 3, 16 and 17 get their own look; every other index, negative ones included,
    // gets the neutral body without marks.
    switch (index) {
    case 2:
        return drawDrive(QColor(0x4C, 0xAF, 0x50), false, false);
    case 3:
        return drawDrive(QColor(0x4C, 0xAF, 0x50), false, true);
    case 16:
        return drawDrive(QColor(0x42, 0x8B, 0xCA), true, false);
    case 17:
        return drawDrive(QColor(0x42, 0x8B, 0xCA), true, true);
    default:
        return drawDrive(QColor(0xC8, 0xC8, 0xC8), false, false);
    }
}

QIcon DriveStateImages::FavouriteImage(int index)
{
    if (index == 1)
        return drawDrive(QColor(0x8D, 0x51, 0x3D), false, false);
    // Index 6 is the neutral body with a cross painted over its pixmap.
    if (index == 6) {
        QIcon icon = drawDrive(QColor(0xC8, 0xC8, 0xC8), false, false);
        QPixmap pixmap = icon.pixmap(32, 32);
        QPainter painter(&pixmap);
        painter.setPen(QPen(QColor(0xD0, 0x31, 0x2D), 3));
        painter.drawLine(QPointF(6, 6), QPointF(26, 26));
        painter.drawLine(QPointF(26, 6), QPointF(6, 26));
        return QIcon(pixmap);
    }
    // Other favourite indexes fall back to the slot images, so 2, 3, 16 and 17 look as they do in
    // the slots.
    return SlotImage(index);
}

QIcon DriveStateImages::TrayImage(int index)
{
    // The tray maps its own indexes: 1 to slot image 3, 2 to slot image 2, and anything else to
    // the default.
    if (index == 1)
        return SlotImage(3);
    if (index == 2)
        return SlotImage(2);
    return SlotImage(0);
}

QString DriveStateImages::SlotMarks(const TSlotInfo& slot)
{
    // Empty when neither flag is set; each mark begins with a space so it can follow the cell text
    // directly.
    QString marks;
    if (slot.RedirectionActive)
        marks += " <span style=\"color:#2060c0\">" + QString::fromUtf8("\u21C4") + "</span>"; // ⇄
    if (slot.AccessControlActive)
        marks += " <span style=\"color:#b02020\">" + QString::fromUtf8("\u2691") + "</span>"; // ⚑
    return marks;
}

} // namespace vmq
