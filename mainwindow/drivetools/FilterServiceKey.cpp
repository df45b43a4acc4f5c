/*
 * Creates and removes the filter driver's service key in the machine hive. DescriptionExists takes
 * the Description value as the sign that the key is there. Write sets all service values and the
 * Instances subkeys inside one Registry::edit call, and Delete removes the key only when it
 * exists. The results of edit and deleteKey are discarded, so none of these calls reports failure
 * to its caller.
 */
#include "mainwindow/drivetools/FilterServiceKey.h"

#include "platform/RegistryHive.h"

namespace vmq {

bool FilterServiceKey::DescriptionExists()
{
    return Registry::valueExists(RegistryRoot::LocalMachine, Key, "Description");
}

void FilterServiceKey::Write()
{
    // One write of the whole key, so that a half key never stands in the service table.
    (void)Registry::edit(RegistryRoot::LocalMachine, [](RegistryHive& hive) {
        const QString key = Key;
        hive.writeMultiString(key, "DependOnService", { "FltMgr" });
        hive.writeString(key, "Description", "Velmorande Quor Filter Driver");
        hive.writeString(key, "DisplayName", "VMQuorFlt");
        hive.writeDword(key, "ErrorControl", 1);
        hive.writeString(key, "Group", "FSFilter Content Screener");
        hive.writeExpandString(key, "ImagePath", "\\SystemRoot\\System32\\drivers\\VMQuorFlt.sys");
        hive.writeDword(key, "Start", 1);
        hive.writeDword(key, "Tag", 5);
        hive.writeDword(key, "Type", 2);
        // This is decided at compile time by the build's pointer size, not by the system it runs
        // on: only a 64-bit build writes WOW64.
        if (sizeof(void*) == 8) // the mark of a 64-bit system's service
            hive.writeDword(key, "WOW64", 1);
        hive.writeString(key + "\\Instances", "DefaultInstance", "VMQuorFlt Instance");
        hive.writeString(key + "\\Instances\\VMQuorFlt Instance", "Altitude", "265000");
        hive.writeDword(key + "\\Instances\\VMQuorFlt Instance", "Flags", 0);
        return true;
    });
}

void FilterServiceKey::Delete()
{
    if (Registry::keyExists(RegistryRoot::LocalMachine, Key))
        (void)Registry::deleteKey(RegistryRoot::LocalMachine, Key);
}

} // namespace vmq
