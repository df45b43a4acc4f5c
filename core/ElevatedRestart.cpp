/*
 * Starts a program with one "-elev=<action>" argument, either directly or through pkexec, and then
 * watches the started process to tell whether it handed over to the program or ended. Start
 * resolves the program's absolute path, runs it detached in its own folder, and returns its
 * process id. For pkexec, PkexecArguments puts "env" and the kept environment variables in front.
 * WaitForHandOver takes that id and polls the process name and state from /proc every 20 ms until
 * the name changes, the process disappears, or the time runs out.
 */
#include "core/ElevatedRestart.h"
#include "platform/ProgramLookup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace vmq {

namespace {

// The process's name and state from /proc; empty name when it is gone or a zombie.
QString liveName(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = stat.readAll();
    // The name sits between the first '(' and the last ')', because a name may itself contain
    // parentheses. The state letter comes one space after the ')', so close + 2 must lie inside
    // the line. For example, "812 (pkexec) S ..." gives the name "pkexec" and the state 'S'.
    const int open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= line.size())
        return QString();
    const char state = line.at(close + 2);
    // A zombie ('Z') or dead ('X') process counts as gone, just like a missing /proc entry.
    if (state == 'Z' || state == 'X')
        return QString();
    return QString::fromUtf8(line.mid(open + 1, close - open - 1));
}

} // namespace

qint64 ElevatedRestart::Start(const QString& program, const QString& action, bool throughPkexec)
{
    const QFileInfo file(program);
    if (!file.isFile())
        return 0;
    // A fixed argument vector: no shell, and the action stays one argument.
    QString executable = file.absoluteFilePath();
    // Parameters gives " -elev=x"; trimming the leading space leaves "-elev=x" as the single
    // argument.
    QStringList arguments = { Parameters(action).trimmed() };
    if (throughPkexec) {
        executable = FindProgram(QStringLiteral("pkexec"));
        if (executable.isEmpty())
            return 0;
        // pkexec then runs "env NAME=value ... /abs/program -elev=x", so the variables are set
        // again inside the elevated process.
        arguments = PkexecArguments(file.absoluteFilePath(), arguments);
    }
    qint64 pid = 0;
    // The working directory is the program's own folder, and startDetached writes the new process
    // id into pid.
    if (!QProcess::startDetached(executable, arguments, file.absolutePath(), &pid))
        return 0;
    return pid;
}

QStringList ElevatedRestart::PkexecArguments(const QString& program, const QStringList& arguments)
{
    static const char* const kept[] = { "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "HOME",
        "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LANG", "VMQ_SYSTEM_ROOT" };
    // A variable that is unset or empty in this process is left out, so it is not set for the
    // elevated program either.
    QStringList result = { "env" };
    for (const char* name : kept) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            result << QString::fromLatin1(name) + "=" + QString::fromLocal8Bit(value);
    }
    result << program << arguments;
    return result;
}

bool ElevatedRestart::WaitForHandOver(qint64 pid, const QString& launcherName, int timeoutMs,
    const std::function<void()>& idle)
{
    // The 0 that a failed Start returns is never waited on.
    if (pid <= 0)
        return false;
    // The kernel keeps 15 characters of a process name.
    const QString launcher = launcherName.left(15);
    QElapsedTimer clock;
    clock.start();
    // With the default timeoutMs of 300000, the loop looks at the process for up to five minutes,
    // which leaves time to type a password.
    while (clock.elapsed() < timeoutMs) {
        const QString name = liveName(pid);
        if (name.isEmpty())
            return false;
        // The same pid now runs under another name, so pkexec has been replaced by the started
        // program.
        if (name != launcher)
            return true;
        if (idle)
            idle();
        QThread::msleep(20);
    }
    return false;
}

} // namespace vmq
