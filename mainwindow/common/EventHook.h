#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

namespace vmq {

// Runs a handler for the events of one object (true: the event is consumed). Lets an area of
// the main window watch a control without taking over the window's own event filter.
class EventHook : public QObject {
public:
    EventHook(QObject* watched, std::function<bool(QEvent*)> handler)
        : QObject(watched)
        , m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return m_handler(event); }

private:
    std::function<bool(QEvent*)> m_handler;
};

} // namespace vmq
