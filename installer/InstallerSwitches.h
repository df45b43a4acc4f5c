#pragma once

#include <QStringList>

namespace vmq {

// The installer's command line: a parameter that starts with "-" or "/" and whose rest is one
// of the letters U, S or R (any case) sets that switch; every other parameter is ignored.
struct InstallerSwitches {
    bool uninstall = false;          // "U"
    bool silent = false;             // "S"
    bool writeUninstallEntry = true; // cleared by "R"

    static InstallerSwitches Parse(const QStringList& parameters); // without the program name
    // The same switches as parameters ("-S", "-U", "-R"), for a run of the installer itself.
    QStringList Parameters() const;
};

} // namespace vmq
