#pragma once

#include "support/WaitUntil.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace vmqtest {

// Between two looks of a wait in a Qt test: the calling thread's events first, and a pause only
// when none was waiting, so that a chain of posted events runs at full speed. A thread without
// an event loop only sleeps.
inline void runEventsBetweenLooks()
{
    QAbstractEventDispatcher* events = QThread::currentThread()->eventDispatcher();
    if (events && events->processEvents(QEventLoop::AllEvents))
        return;
    QThread::msleep(5);
}

} // namespace vmqtest
