#pragma once

// The key-file wizard's entropy page filled by hand: 256 pointer moves over its picture, sent as
// real mouse events, so that the pool is complete and the wizard moves on by itself.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

namespace vmqtest {

inline void moveMouseOverEntropyPicture(QWidget& keyDiskForm)
{
    auto* picture = keyDiskForm.findChild<QLabel*>("imgEntropy");
    for (int i = 0; i < 256; ++i) {
        const QPointF at(i % 200, (i * 7) % 150);
        QMouseEvent move(QEvent::MouseMove, at, picture->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &move);
    }
}

} // namespace vmqtest
