#pragma once

// Clicks an anchor of a rich-text label as a user does: the mouse moves over the label until the
// label reports the anchor under it, and is pressed and released there. A label without that
// anchor (or one the mouse cannot reach) gives false and nothing is clicked.

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace vmqtest {

inline bool clickLink(QLabel& label, const QString& href)
{
    // A label of a window that was never shown has no layout yet: it gets the size it asks for.
    if (!label.isVisible()) {
        const QSize hint = label.sizeHint().expandedTo(QSize(300, 20));
        label.resize(hint.width(), label.hasHeightForWidth() ? label.heightForWidth(hint.width()) : hint.height());
    }
    QString hovered;
    const auto connection = QObject::connect(&label, &QLabel::linkHovered, [&](const QString& link) { hovered = link; });
    bool clicked = false;
    for (int y = 1; y < label.height() && !clicked; y += 2) {
        for (int x = 1; x < label.width() && !clicked; x += 2) {
            const QPointF at(x, y);
            QMouseEvent move(QEvent::MouseMove, at, label.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&label, &move);
            if (hovered == href) {
                QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                clicked = true;
            }
        }
    }
    QObject::disconnect(connection);
    return clicked;
}

} // namespace vmqtest
