/*
 * Enables or disables a widget and, through recursion over direct children, everything inside it.
 * Container widgets are kept enabled so that their children can follow the flag on their own.
 * Edit-like widgets get their Base colour from the style's standard palette. Buddy labels in the
 * same parent are updated last.
 */
#include "core/ControlState.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

namespace vmq {

namespace {

bool staysEnabled(QWidget* w)
{
    // The class name is compared exactly, so subclasses of QFrame or QWidget are switched like any
    // other control. Tab and stacked widgets are matched by qobject_cast, which covers their
    // subclasses too.
    const char* cls = w->metaObject()->className();
    return w->isWindow() || qobject_cast<QTabWidget*>(w) || qobject_cast<QStackedWidget*>(w) ||
           qstrcmp(cls, "QFrame") == 0 || qstrcmp(cls, "QWidget") == 0;
}

void paintFor(QWidget* w, bool enabled)
{
    QPalette p = w->palette();
    // Only the Base role is changed. It takes Base when enabled and Button when disabled; without
    // a style, these come from a default QPalette.
    const QPalette standard = w->style() ? w->style()->standardPalette() : QPalette();
    p.setColor(QPalette::Base, enabled ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
    w->setPalette(p);
}

bool isEditLike(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QDateTimeEdit*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QKeySequenceEdit*>(w);
}

} // namespace

void EnableControlTree(QWidget* control, bool enabled, bool includeLabels)
{
    if (!control)
        return;
    if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        // The rich edit is never disabled; read-only blocks editing while the widget itself stays
        // enabled.
        rich->setEnabled(true);
        rich->setReadOnly(!enabled);
        paintFor(rich, enabled);
    } else if (isEditLike(control)) {
        control->setEnabled(enabled);
        paintFor(control, enabled);
    } else {
        if (!staysEnabled(control))
            control->setEnabled(enabled);
        else
            control->setEnabled(true);
        // Only direct children are visited, and each recursion handles its own subtree. Children
        // always pass includeLabels true, so their buddy labels follow them.
        for (QWidget* child : control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            EnableControlTree(child, enabled, true);
    }
    if (includeLabels && control->parentWidget())
        for (QLabel* label : control->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (label->buddy() == control)
                label->setEnabled(enabled);
}

void SetActionEnabled(QAction* action, bool enabled)
{
    if (action)
        action->setEnabled(enabled);
}

} // namespace vmq
