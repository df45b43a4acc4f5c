#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vmq {

// pkexec asks for the password and then becomes the program it starts (same process), or ends
// when the user refuses. Watching the started process tells the two apart, so the program can
// stay when elevation was refused.
class ElevatedRestart {
public:
    // The parameter text of the restarted program.
    static QString Parameters(const QString& action) { return " -elev=" + action; }
    // Starts `program` (it must exist) with the one argument "-elev=<action>" in its own folder,
    // through pkexec when asked; the process id, 0 when nothing started (no pkexec: nothing).
    [[nodiscard]] static qint64 Start(const QString& program, const QString& action, bool throughPkexec);
    // pkexec's arguments for running `program` elevated: pkexec clears the environment, so the
    // display, the user's folders and the system root are handed on through `env`, and the
    // elevated program shows its window on the user's screen and keeps the user's settings.
    static QStringList PkexecArguments(const QString& program, const QStringList& arguments);
    // True once the process `pid` runs something other than `launcherName`; false when it ended
    // (refused, failed) or did not change within `timeoutMs`. `idle` runs between looks.
    [[nodiscard]] static bool WaitForHandOver(qint64 pid, const QString& launcherName = "pkexec", int timeoutMs = 300000,
        const std::function<void()>& idle = {});
};

} // namespace vmq
