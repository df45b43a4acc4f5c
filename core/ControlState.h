#pragma once

class QAction;
class QWidget;

namespace vmq {

// Enables or disables a control and what it holds. Page controls, forms and plain panels stay
// enabled so their children can be reached; edits, rich edits, date pickers, combo boxes and key
// sequence edits take the window colour when enabled and the button face when disabled; a rich
// edit stays enabled and becomes read-only instead. With labels included, the labels of the same
// parent that name this control as their buddy follow it.
void EnableControlTree(QWidget* control, bool enabled, bool includeLabels);
void SetActionEnabled(QAction* action, bool enabled);

} // namespace vmq
