#include "platform/WatchedStart.h"
#include "platform/ProgramLookup.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <vector>

extern char** environ;

namespace vmq {

namespace {

pid_t spawnInOwnSession(const std::string& path, const QStringList& arguments)
{
    std::vector<std::string> args = {path};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so that a signal to this program's terminal does not reach it; signals
    // this program ignores or blocks are its own again.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return error == 0 ? pid : -1;
}

} // namespace

bool StartWatched(const QString& program, const QStringList& arguments, std::function<void()> whenFailed)
{
    const QString path = FindProgram(program);
    if (path.isEmpty())
        return false;
    const pid_t pid = spawnInOwnSession(path.toStdString(), arguments);
    if (pid < 0)
        return false;
    if (!QCoreApplication::instance())
        return true;
    // The exit is looked for now and then rather than waited for, so the window never blocks;
    // should this program end first, the system takes the child over.
    auto* watch = new QTimer(QCoreApplication::instance());
    watch->setInterval(100);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, pid, whenFailed = std::move(whenFailed)] {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            return;
        watch->stop();
        watch->deleteLater();
        // ended < 0: somebody else collected its exit, which then says nothing here.
        const bool failed = ended > 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0);
        if (failed && whenFailed)
            whenFailed();
    });
    watch->start();
    return true;
}

} // namespace vmq
