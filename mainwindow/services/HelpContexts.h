#pragma once

#include <QString>

namespace vmq {

// The help context of the main window: by its page (0 create, 1 settings, 2 tools, 3 and 4 the
// start pages) and, on the settings and tools pages, the caption of the active tab (compared
// without case). 0: the contents page.
int MainWindowHelpContext(int page, const QString& activeTabCaption);

// The contexts of the forms' help buttons.
constexpr int kFavouriteDialogHelp = 24562;
constexpr int kLauncherTipsHelp = 12648;

} // namespace vmq
