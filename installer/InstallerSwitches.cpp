/*
 * Turns command-line parameters into the three installer flags and back again, so that an elevated
 * run of the installer itself gets the same switches.
 */
#include "installer/InstallerSwitches.h"

namespace vmq {

InstallerSwitches InstallerSwitches::Parse(const QStringList& parameters)
{
    InstallerSwitches s;
    for (const QString& p : parameters) {
        if (p.size() != 2 || (p[0] != '-' && p[0] != '/'))
            continue;
        // Case is folded here, so "/s" and "-S" both set silent; a longer parameter such as "-SU"
        // was already skipped by the size check.
        const QChar letter = p[1].toUpper();
        if (letter == 'U')
            s.uninstall = true;
        else if (letter == 'S')
            s.silent = true;
        else if (letter == 'R')
            s.writeUninstallEntry = false;
    }
    return s;
}

QStringList InstallerSwitches::Parameters() const
{
    QStringList p;
    if (silent)
        p << "-S";
    if (uninstall)
        p << "-U";
    if (!writeUninstallEntry)
        p << "-R";
    return p;
}

} // namespace vmq
