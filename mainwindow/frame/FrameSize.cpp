#include "mainwindow/frame/FrameSize.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

namespace vmq {

FrameSize::FrameSize(QWidget* frame)
    : QObject(frame)
    , m_frame(frame)
{
    frame->installEventFilter(this);
}

bool FrameSize::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_frame)
        return false;
    const bool free = !(m_frame->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    if (event->type() == QEvent::Resize && free) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const QSize now = resize->size(), before = resize->oldSize(), least = m_frame->minimumSize();
        // Grown to just the room the pages need: the layout's doing, not the user's.
        const bool forced = before.isValid()
            && ((now.width() > before.width() && now.width() == least.width())
                || (now.height() > before.height() && now.height() == least.height()));
        if (now == m_requested)
            m_requested = QSize();
        else if (!forced || !m_own.isValid())
            m_own = now;
    } else if (event->type() == QEvent::LayoutRequest && free && m_own.isValid()) {
        // The layout has settled before the filters see the request: the least room is known.
        takeBack();
    }
    return false;
}

void FrameSize::takeBack()
{
    const QSize wanted = m_own.expandedTo(m_frame->minimumSize());
    if (wanted == m_frame->size())
        return;
    m_requested = wanted;
    m_frame->resize(wanted);
}

} // namespace vmq
