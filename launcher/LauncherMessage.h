#pragma once

#include "platform/DialogSeam.h"

#include <QString>

namespace vmq {

// The launcher's message box: caption "Velmorande Quor Vagant" unless another is given,
// through the dialog seam. Returns the modal result.
int LauncherMessage(const QString& text, MessageKind kind, unsigned buttons = mbOK, const QString& caption = {});

QString LauncherTitle();

// The program's names as Qt knows them, set once the application object exists.
void NameLauncherApplication();

} // namespace vmq
