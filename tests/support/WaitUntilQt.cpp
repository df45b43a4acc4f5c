#include "support/WaitUntil.h"

#include <QAbstractEventDispatcher>
#include <QThread>

// Events first; a pause only when none was waiting, so that a chain of posted events runs at
// full speed. A thread without an event loop only sleeps.
void vmqtest::betweenLooks()
{
    QAbstractEventDispatcher* events = QThread::currentThread()->eventDispatcher();
    if (events && events->processEvents(QEventLoop::AllEvents))
        return;
    QThread::msleep(5);
}
