/*
 * Registers a program in the current user's registry under a subkey named after the program file,
 * and reads every registered program back. RegisterAppInCenter writes four string values under
 * that subkey. TVelmorandeRegisterer loads once when it is built: it walks every subkey and
 * appends one entry to each of its four lists, so all lists stay the same length.
 */
#include "core/VelmorandeApps.h"

#include "platform/RegistryHive.h"

#include <QFileInfo>

namespace vmq {

namespace {

const QString kCenterKey = QStringLiteral("Software\\Velmorande\\Center");

} // namespace

bool RegisterAppInCenter(const QString& programPath, const QString& mutexName, const QString& parameters)
{
    // completeBaseName drops only the last suffix, so "/opt/a/viewer.tar.gz" gives "viewer.tar"; a
    // path with no base name gives an empty name and nothing is written.
    const QString name = QFileInfo(programPath).completeBaseName();
    if (name.isEmpty())
        return false;
    const QString key = kCenterKey + '\\' + name;
    const std::pair<QString, QString> values[] = {
        { QStringLiteral("Appname"), name },
        { QStringLiteral("Location"), programPath },
        { QStringLiteral("Mutex"), mutexName },
        { QStringLiteral("Param"), parameters },
    };
    // Writing stops at the first failed value, so values written before it stay in the registry.
    for (const auto& [valueName, text] : values)
        if (!Registry::writeString(RegistryRoot::CurrentUser, key, valueName, text))
            return false;
    return true;
}

TVelmorandeRegisterer::TVelmorandeRegisterer() { LoadRegisteredApps(); }

void TVelmorandeRegisterer::LoadRegisteredApps()
{
    RegistryHive hive(RegistryRoot::CurrentUser);
    if (!hive.load())
        return;
    for (const QString& sub : hive.subKeys(kCenterKey)) {
        const QString key = kCenterKey + '\\' + sub;
        QString appname, mutex, location, param;
        // A subkey lacking any of these three values is skipped as a whole, which keeps entry i of
        // every list on the same program.
        if (!hive.readString(key, QStringLiteral("Appname"), &appname) || !hive.readString(key, QStringLiteral("Mutex"), &mutex)
            || !hive.readString(key, QStringLiteral("Location"), &location))
            continue;
        // A missing "Param" is not a reason to skip; it is filled with "###".
        if (!hive.readString(key, QStringLiteral("Param"), &param))
            param = QStringLiteral("###");
        Appname << appname;
        Location << location;
        Mutex << mutex;
        Param << param;
    }
}

} // namespace vmq
