#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <QWidget>

namespace vmqtest {

// Whether `widget` is wholly inside the visible part of `area` (a scroll area's viewport or any
// ancestor): a user sees it without scrolling.
inline bool wholeInView(const QWidget& widget, const QWidget& area)
{
    const QRect inArea(widget.mapTo(&area, QPoint(0, 0)), widget.size());
    return widget.isVisible() && area.rect().contains(inArea);
}

// The shown labels and buttons under `root` whose text needs more width than they were given, or
// that stick out of their parent, each as "<objectName or text>: <need> > <width>". Labels that
// wrap, that are meant to shrink (size policy Ignored) and what a scroll area moves are left out.
inline QStringList clippedTexts(const QWidget& root)
{
    QStringList found;
    const auto describe = [](const QWidget* w, const QString& text) {
        return w->objectName().isEmpty() ? text.left(40) : w->objectName();
    };
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            text = label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
        } else {
            continue;
        }
        // A control given its size on purpose needs only the room of its text.
        const bool fixedWidth = w->minimumWidth() == w->maximumWidth();
        const int need = fixedWidth ? w->fontMetrics().horizontalAdvance(text) + 4
                                    : std::max(w->minimumSizeHint().width(), w->sizeHint().width());
        if (need > w->width())
            found << QString("%1: %2 > %3").arg(describe(w, text)).arg(need).arg(w->width());
        const QWidget* parent = w->parentWidget();
        if (parent && !qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
            && !parent->rect().contains(w->geometry()))
            found << QString("%1 sticks out of %2").arg(describe(w, text), parent->objectName());
    }
    return found;
}

// Lets the window's layouts settle: a change reaches the window's own layout only after a few
// rounds of posted layout requests and deferred relayouts, each of which may post the next;
// settled is when several rounds in a row change neither its size nor its least size.
inline void settleLayouts(QWidget& window)
{
    int calm = 0;
    for (int round = 0; round < 100 && calm < 3; ++round) {
        const QSize size = window.size(), least = window.minimumSize(), hint = window.minimumSizeHint();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const bool same = window.size() == size && window.minimumSize() == least && window.minimumSizeHint() == hint;
        calm = same ? calm + 1 : 0;
    }
}

} // namespace vmqtest
