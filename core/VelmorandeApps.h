#pragma once

// The maker's list of its programs in the current user's registry: each program writes its own
// entry under "Software\Velmorande\Center\<name>", and `TVelmorandeRegisterer` reads them all.

#include <QString>
#include <QStringList>

namespace vmq {

// Writes "Appname", "Location", "Mutex" and "Param" of the program; false when the key cannot be
// written.
[[nodiscard]] bool RegisterAppInCenter(const QString& programPath, const QString& mutexName, const QString& parameters);

class TVelmorandeRegisterer {
public:
    TVelmorandeRegisterer(); // fills the lists
    void LoadRegisteredApps();

    // Entry i of each list belongs to the same program.
    QStringList Appname, Location, Mutex, Param;
};

} // namespace vmq
