/*
 * Checks how the program reports a Windows version while running on a Unix kernel.
 * DetectWindowsVersion fills a TOS record with fixed 6.3 values and product index 18. Its
 * description carries the real kernel release from uname. The table functions ProductIndexOf,
 * OsIdOf and WindowsVersionClassOf are driven row by row to pin their boundaries. The privilege
 * and shell-folder helpers are checked against the effective user id and a temporary system root.
 */
#include "core/WindowsVersion.h"

#include "core/Privileges.h"
#include "core/SystemPaths.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

using namespace vmq;

TEST(WindowsVersion, TheRecordReportsWindows81WithTheRealKernel)
{
    TOS os;
    DetectWindowsVersion(os);
    EXPECT_EQ(os.major, 6u);
    EXPECT_EQ(os.minor, 3u);
    EXPECT_TRUE(os.isNT);
    EXPECT_FALSE(os.is9x);
    EXPECT_EQ(os.product, 18);
    EXPECT_EQ(os.productNT, 18);
    EXPECT_EQ(os.product9x, 0);
    EXPECT_EQ(os.servicePackNumber, 0u);
    EXPECT_TRUE(os.servicePackText.isEmpty());
    utsname u{};
    ::uname(&u);
    EXPECT_TRUE(os.description.startsWith("Windows 8.1")) << os.description.toStdString();
    // The description appends the running kernel's release string, so this check follows whatever
    // machine runs the tests.
    EXPECT_TRUE(os.description.contains(QString::fromLatin1(u.release))) << os.description.toStdString();
    // Only the machine names x86_64 and aarch64 count as 64-bit.
    EXPECT_EQ(os.is64Bit, QString(u.machine) == "x86_64" || QString(u.machine) == "aarch64");

    // With the fixed 6.3 record, every derived helper reports the Windows 8.1 row: OS id 5,
    // version class 7, and both the 6.2 and Vista checks true.
    EXPECT_EQ(VistaAsInvokerOsId(), 5);
    EXPECT_EQ(VistaAsInvokerOsName(), "Windows 8.1");
    EXPECT_TRUE(IsWindowsVersion62());
    EXPECT_EQ(WindowsVersionClass(), 7);
    EXPECT_TRUE(IsVistaOrLater());
}

TEST(WindowsVersion, ProductIndexTable)
{
    // Rows come in boundary pairs. For 9x 4.0, build 950 gives 1 and build 1111 gives 2. NT 5.2
    // gives 10 for a workstation and 11 otherwise. Versions past the table, such as 6.4 and 11.0,
    // map to 21, and 10.0 maps to 20 for builds 1 and 19045 alike. 9x 3.0 matches nothing and
    // gives 0.
    struct Row {
        TOSPlatform platform;
        uint32_t major, minor, build;
        bool workstation;
        int want;
    } rows[] = {
        {osp9x, 4, 0, 950, true, 1},    {osp9x, 4, 0, 1111, true, 2},   {osp9x, 4, 10, 1998, true, 3},
        {osp9x, 4, 10, 2222, true, 4},  {osp9x, 4, 10, 3000, true, 5},  {osp9x, 4, 90, 3000, true, 5},
        {osp9x, 4, 91, 0, true, 6},     {osp9x, 5, 0, 0, true, 6},      {osp9x, 3, 0, 0, true, 0},
        {ospNT, 3, 51, 0, true, 7},     {ospNT, 4, 0, 0, true, 8},      {ospNT, 5, 0, 0, false, 9},
        {ospNT, 5, 1, 0, false, 10},    {ospNT, 5, 2, 0, true, 10},     {ospNT, 5, 2, 0, false, 11},
        {ospNT, 6, 0, 0, true, 12},     {ospNT, 6, 0, 0, false, 13},    {ospNT, 6, 1, 0, true, 14},
        {ospNT, 6, 1, 0, false, 15},    {ospNT, 6, 2, 0, true, 16},     {ospNT, 6, 3, 0, false, 19},
        {ospNT, 6, 4, 0, true, 21},     {ospNT, 10, 0, 19045, true, 20}, {ospNT, 10, 0, 1, false, 20},
        {ospNT, 11, 0, 0, true, 21},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ProductIndexOf(r.platform, r.major, r.minor, r.build, r.workstation), r.want)
            << r.major << "." << r.minor << " build " << r.build;
    // Index 21 is the catch-all for newer NT versions and 0 means no product.
    EXPECT_EQ(ProductName(21), "Windows NT New");
    EXPECT_EQ(ProductName(20), "Windows 10");
    EXPECT_EQ(ProductName(0), "None");
}

TEST(WindowsVersion, OsIdAndVersionClassTables)
{
    // At major 4, minor 90 still gives id 8. 5.3 falls back to 0 like 5.0 and 5.1. Both 6.5 and
    // 10.0 map to 7, the unknown-new id.
    struct Row {
        uint32_t major, minor;
        int id;
    } ids[] = {{4, 0, 8}, {4, 90, 8}, {5, 0, 0}, {5, 1, 0}, {5, 2, 1}, {6, 0, 2}, {6, 1, 3}, {6, 2, 4},
               {6, 3, 5}, {6, 4, 6}, {6, 5, 7}, {10, 0, 7}, {5, 3, 0}};
    for (const Row& r : ids)
        EXPECT_EQ(OsIdOf(r.major, r.minor), r.id) << r.major << "." << r.minor;
    EXPECT_EQ(OsIdName(0), "Windows XP");
    EXPECT_EQ(OsIdName(7), "Unbekanntes neues Betriebssystem");
    EXPECT_EQ(OsIdName(8), QString::fromUtf8("Nicht unterstützt"));

    // The class splits 9x by minor version 0, 10 and 90 into 0 to 2, and NT by version into 3 to
    // 7; NT 5.3 maps back to 4, the class of 5.0.
    struct ClassRow {
        TOSPlatform platform;
        uint32_t major, minor;
        int want;
    } classes[] = {{osp9x, 4, 0, 0}, {osp9x, 4, 10, 1}, {osp9x, 4, 90, 2}, {ospNT, 4, 0, 3}, {ospNT, 5, 0, 4},
                   {ospNT, 5, 1, 5}, {ospNT, 5, 2, 6}, {ospNT, 5, 3, 4}, {ospNT, 6, 3, 7}, {ospNT, 10, 0, 7}};
    for (const ClassRow& r : classes)
        EXPECT_EQ(WindowsVersionClassOf(r.platform, r.major, r.minor), r.want) << r.major << "." << r.minor;
}

TEST(Privileges, NoWow64AndAdministratorIsRoot)
{
    // Here the Wow64 checks report false, and the redirection toggle reports success in both
    // directions.
    EXPECT_FALSE(IsWow64());
    EXPECT_FALSE(IsWow64Cached());
    EXPECT_TRUE(SetWow64FsRedirection(true));
    EXPECT_TRUE(SetWow64FsRedirection(false));
    EXPECT_EQ(IsUserAdmin(), ::geteuid() == 0);
    EXPECT_EQ(UserIsAdministrator(), ::geteuid() == 0);
    // member starts as the opposite of the expected answer, so the check proves
    // CheckTokenMembershipEx writes it. The administrators SID follows root, the everyone SID
    // S-1-1-0 always matches, and an ordinary user SID does not.
    bool member = !IsUserAdmin();
    EXPECT_TRUE(CheckTokenMembershipEx(nullptr, "S-1-5-32-544", &member));
    EXPECT_EQ(member, ::geteuid() == 0);
    EXPECT_TRUE(CheckTokenMembershipEx(nullptr, "S-1-1-0", &member));
    EXPECT_TRUE(member);
    EXPECT_TRUE(CheckTokenMembershipEx(nullptr, "S-1-5-21-1-2-3-1001", &member));
    EXPECT_FALSE(member);
}

TEST(SystemPaths, ShellFoldersUnderTheRoot)
{
    vmqtest::TempSystemRoot root;
    // The shell folders map onto XDG-style paths below the user's home inside the temporary root.
    const std::string home = root.sub("home/" + SystemRoot::userName());
    EXPECT_EQ(AppDataFolder(), home + "/.config");
    EXPECT_EQ(AppDataPath(), home + "/.config");
    EXPECT_EQ(LocalAppDataFolder(), home + "/.local/share");
    EXPECT_EQ(LocalAppDataPath(), home + "/.local/share");
    EXPECT_EQ(CommonAppDataFolder(), root.sub("ProgramData"));
    EXPECT_EQ(DesktopFolderPath(), home + "/Desktop");
    EXPECT_EQ(SystemFolder(), root.sub("system32"));
    // An unknown folder id gives an empty path instead of failing.
    EXPECT_EQ(FolderPathByCsidl(0x4242), "");
    EXPECT_EQ(SpecialFolderPath(0x4242), "");
}
