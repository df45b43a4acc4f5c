#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vmq {

// While a long engine run lets window events in (its progress callback), only its cancel button
// may act: every other control of the window, the page's buttons, its tabs and the navigation,
// is disabled for the lock's lifetime, and exactly those are enabled again at its end.
class EngineRunLock {
public:
    explicit EngineRunLock(QWidget* cancelButton);
    ~EngineRunLock();
    EngineRunLock(const EngineRunLock&) = delete;
    EngineRunLock& operator=(const EngineRunLock&) = delete;

private:
    std::vector<QPointer<QWidget>> m_disabled;
};

} // namespace vmq
