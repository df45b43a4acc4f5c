#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vmq {

// The one way this system finds a program that is named without a folder: along the absolute
// folders of $PATH, in their order ($PATH unset: the system's default path). Relative and empty
// entries, which name the current folder or folders below it, are passed over, and a bare name is
// never taken from the current folder: a folder another user can write never supplies a program
// that runs as this user. A name with a "/" is a path and stays as it is. The result is an
// executable regular file, or empty when there is none.
[[nodiscard]] std::string FindProgram(const std::string& name);
[[nodiscard]] QString FindProgram(const QString& name);

// The same within the given folders only (the absolute ones), for programs that must come from
// the system's own folders whatever $PATH says.
[[nodiscard]] std::string FindProgramIn(const std::string& name, const std::vector<std::string>& folders);

// Starts a program found as above, detached, with its argument vector and without a shell; false
// when it is found nowhere or does not start. `directory` empty: this program's current folder.
[[nodiscard]] bool StartProgramDetached(const QString& program, const QStringList& arguments,
                                        const QString& directory = QString(), qint64* pid = nullptr);

} // namespace vmq
