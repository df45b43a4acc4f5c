#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vmq {

// Starts a program (a path, or a name looked up by FindProgram) with its argument vector, never
// through a shell, and does not wait for it: false when it cannot be found or started. The
// program runs in a session of its own and outlives this one. While this program's event loop
// runs, `whenFailed` is called on it once the program ends with an exit code other than 0 or by
// a signal: xdg-open, for one, starts fine and ends with 3 when nothing can show the target.
[[nodiscard]] bool StartWatched(const QString& program, const QStringList& arguments, std::function<void()> whenFailed);

} // namespace vmq
