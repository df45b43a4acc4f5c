#pragma once

class QCoreApplication;

namespace vmq {

// The program speaks German; Qt's own dialogs and buttons (file dialogs, "OK", "Abbrechen")
// should too. Loads Qt's German texts when the system has them; without them Qt stays English.
[[nodiscard]] bool InstallGermanQtTexts(QCoreApplication& app);

} // namespace vmq
