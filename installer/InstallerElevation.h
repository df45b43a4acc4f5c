#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vmq {

// Runs the installer itself with root rights through pkexec, with a fixed argument vector and
// no shell: pkexec env <display, folders, system root> <own absolute path> <switches>. Waits for
// it while `idle` serves the window; returns its exit status (0..255), 127 when pkexec is missing
// or could not be started.
[[nodiscard]] int RunInstallerElevated(const QString& ownPath, const QStringList& switches, const std::function<void()>& idle = {});

// The vector pkexec gets.
QStringList InstallerPkexecArguments(const QString& ownPath, const QStringList& switches);

} // namespace vmq
