/*
 * Adds and removes Samba user shares by running "net usershare" with an argument vector;
 * runCommand sends every call through the test runner when one is set, else starts the program
 * that FindProgram locates.
 */
#include "core/NetShare.h"
#include "platform/ProgramLookup.h"

#include <QProcess>

namespace vmq {

namespace {

NetShareCommandRunner& runner()
{
    static NetShareCommandRunner current;
    return current;
}

int runCommand(const QStringList& arguments)
{
    if (runner())
        return runner()("net", arguments);
    const QString net = FindProgram(QStringLiteral("net"));
    if (net.isEmpty())
        return -1;
    QProcess process;
    process.start(net, arguments);
    // A run that exceeds 15 seconds or crashes counts as -1, like a program that is not found, so
    // both callers then give false.
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

bool AddNetShare(const QString& path, const QString& shareName, const QString& password, bool readOnly)
{
    Q_UNUSED(password); // a user share is protected by the connecting user's own account
    if (shareName.isEmpty() || path.isEmpty())
        return false;
    const QString access = readOnly ? "Everyone:R" : "Everyone:F";
    // The empty argument is the share's comment; the access list grants everyone read or full
    // rights, and guest_ok=n refuses guests.
    return runCommand({ "usershare", "add", shareName, path, "", access, "guest_ok=n" }) == 0;
}

bool DeleteNetShare(const QString& shareName)
{
    if (shareName.isEmpty())
        return false;
    return runCommand({ "usershare", "delete", shareName }) == 0;
}

void SetNetShareCommandRunner(NetShareCommandRunner newRunner)
{
    runner() = std::move(newRunner);
}

} // namespace vmq
