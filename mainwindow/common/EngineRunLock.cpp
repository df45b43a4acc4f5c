#include "mainwindow/common/EngineRunLock.h"

#include <QLabel>
#include <QProgressBar>

namespace vmq {

EngineRunLock::EngineRunLock(QWidget* cancelButton)
{
    // The cancel button stays usable only while its own parents stay enabled: everything beside
    // that line, at each level up to the window, is disabled.
    for (QWidget* keep = cancelButton; keep && !keep->isWindow(); keep = keep->parentWidget()) {
        for (QWidget* sibling : keep->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Labels and bars take no input; they keep showing the run as it goes.
            if (sibling == keep || sibling->isWindow() || sibling->testAttribute(Qt::WA_Disabled)
                || qobject_cast<QLabel*>(sibling) || qobject_cast<QProgressBar*>(sibling))
                continue;
            sibling->setEnabled(false);
            m_disabled.emplace_back(sibling);
        }
    }
}

EngineRunLock::~EngineRunLock()
{
    for (const QPointer<QWidget>& w : m_disabled)
        if (w)
            w->setEnabled(true);
}

} // namespace vmq
