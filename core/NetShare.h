#pragma once

// Sharing a folder on the network through Samba's user shares ("net usershare"), run with an
// argument vector. Without Samba both calls give false. A user share has no password of its own:
// Samba asks the connecting user for his account, so the password argument cannot be applied.

#include <QString>
#include <QStringList>

#include <functional>

namespace vmq {

// Runs a program with arguments, returns its exit code (-1 when it could not be started).
using NetShareCommandRunner = std::function<int(const QString& program, const QStringList& arguments)>;

[[nodiscard]] bool AddNetShare(const QString& path, const QString& shareName, const QString& password, bool readOnly);
[[nodiscard]] bool DeleteNetShare(const QString& shareName);

// Tests replace the runner; an empty function restores the real one.
void SetNetShareCommandRunner(NetShareCommandRunner runner);

} // namespace vmq
