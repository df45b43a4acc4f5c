/*
 * Runs the installer again through pkexec with the given switches. The calling code stays
 * responsive by calling idle between 100 ms waits. 127 is returned when pkexec is not found, does
 * not start, or the child does not exit normally.
 */
#include "installer/InstallerElevation.h"
#include "platform/ProgramLookup.h"

#include "core/ElevatedRestart.h"

#include <QFileInfo>
#include <QProcess>

namespace vmq {

QStringList InstallerPkexecArguments(const QString& ownPath, const QStringList& switches)
{
    // The path is made absolute, so it does not depend on the elevated run's working directory.
    return ElevatedRestart::PkexecArguments(QFileInfo(ownPath).absoluteFilePath(), switches);
}

int RunInstallerElevated(const QString& ownPath, const QStringList& switches, const std::function<void()>& idle)
{
    const QString pkexec = FindProgram(QStringLiteral("pkexec"));
    if (pkexec.isEmpty())
        return 127;
    QProcess process;
    process.setProgram(pkexec);
    process.setArguments(InstallerPkexecArguments(ownPath, switches));
    // The child's output goes straight to this program's own stdout and stderr.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted())
        return 127;
    while (!process.waitForFinished(100))
        if (idle)
            idle();
    // A crashed child yields 127; otherwise the child's own exit code is returned.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 127;
}

} // namespace vmq
