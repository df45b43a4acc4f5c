/*
 * Checks that TVelmorandeRegisterer reads the programs registered under the current user's Center
 * key into four parallel lists. A program registered through RegisterAppInCenter counts the same
 * as one written directly with Registry::writeString. One index gives the same program's name,
 * location, mutex and parameters.
 */
#include "core/VelmorandeApps.h"

#include "platform/RegistryHive.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

using namespace vmq;

TEST(VelmorandeApps, RegisteredProgramsAreListedInOrderOfTheirLists)
{
    vmqtest::TempSystemRoot root;
    // The registration takes the application name from the last path component, as the first
    // Appname entry shows.
    ASSERT_TRUE(RegisterAppInCenter("/opt/vmquor/VMQuor8", "VMQuor", "/ua /eq"));
    const QString center = "Software\\Velmorande\\Center\\";
    // Without "Param": listed with "###"; without "Mutex": not listed.
    ASSERT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, center + "Tool", "Appname", "Tool"));
    ASSERT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, center + "Tool", "Location", "/opt/Tool"));
    ASSERT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, center + "Tool", "Mutex", "ToolMutex"));
    ASSERT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, center + "Half", "Appname", "Half"));
    ASSERT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, center + "Half", "Location", "/opt/Half"));

    // The constructor does the reading; the key named Half has no Mutex value and so appears in
    // none of the four lists, while Tool lacks only Param and gets "###" there.
    TVelmorandeRegisterer apps;
    ASSERT_EQ(apps.Appname, QStringList({ "VMQuor8", "Tool" }));
    EXPECT_EQ(apps.Location, QStringList({ "/opt/vmquor/VMQuor8", "/opt/Tool" }));
    EXPECT_EQ(apps.Mutex, QStringList({ "VMQuor", "ToolMutex" }));
    EXPECT_EQ(apps.Param, QStringList({ "/ua /eq", "###" }));
}
