/*
 * Runs DesktopIntegration against a temporary system root, so the registry hive and the desktop
 * folders it writes are throwaway. Autorun sets a Run value and an autostart entry. A file
 * association writes a class key with icon and open command plus one key per extension, along with
 * desktop and MIME files. Removing the last extension removes the shared files. Exec quoting and
 * the page-file value in the machine hive are checked too.
 */
#include "mainwindow/options/DesktopIntegration.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "platform/IniFile.h"
#include "platform/RegistryHive.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QFile>

using vmq::DesktopFolders;
using vmq::DesktopIntegration;
using vmq::Registry;
using vmq::RegistryRoot;

namespace {

// Reads a whole file as UTF-8. A file that cannot be opened reads as empty, so the contains checks
// on it fail.
QString readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Members initialise in declaration order, so the root exists before program and the desktop
// folders are derived from it. The program path holds a space on purpose.
class DesktopIntegrationTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    QString program = QString::fromStdString(root.sub("opt/Velmorande Quor/VMQuor8"));
    DesktopFolders folders = DesktopFolders::Current();
};

TEST_F(DesktopIntegrationTest, FoldersStayInsideTheSystemRoot)
{
    // The trailing slash makes each folder lie below the root, not merely share its name as a
    // prefix.
    for (const QString& f : { folders.autostart, folders.applications, folders.mime, folders.mimeApps })
        EXPECT_TRUE(f.startsWith(QString::fromStdString(root.path()) + "/")) << f.toStdString();
}

TEST_F(DesktopIntegrationTest, AutorunWritesAndRemovesTheRunValueAndTheAutostartEntry)
{
    const QString entry = folders.autostart + "/quor8.desktop";
    ASSERT_TRUE(DesktopIntegration::SetAutorun(true, program));
    QString value;
    ASSERT_TRUE(Registry::readString(RegistryRoot::CurrentUser, DesktopIntegration::RunKey, "Quor8", &value));
    // The Run value keeps the program in double quotes, which the space in its path needs.
    EXPECT_EQ(value, "\"" + program + "\"");
    EXPECT_TRUE(DesktopIntegration::IsAutorunSet());
    vmq::IniFile desktop(entry);
    EXPECT_EQ(desktop.readString("Desktop Entry", "Type"), "Application");
    // Checked in the raw text with a newline on each side, so Exec must be a whole line of the
    // file.
    EXPECT_TRUE(readAll(entry).contains("\nExec=\"" + program + "\"\n"));

    ASSERT_TRUE(DesktopIntegration::SetAutorun(false, program));
    EXPECT_FALSE(DesktopIntegration::IsAutorunSet());
    EXPECT_FALSE(QFile::exists(entry));
    // Off twice is no error.
    EXPECT_TRUE(DesktopIntegration::SetAutorun(false, program));
}

TEST_F(DesktopIntegrationTest, DesktopExecQuotesAsTheEntryFormatAsks)
{
    // With the file flag, the quoted path gets a %f argument.
    EXPECT_EQ(DesktopIntegration::DesktopExec("/opt/a b/VMQuor8", true), "\"/opt/a b/VMQuor8\" %f");
    // Inside the quotes, dollar, backtick and double quote each get a backslash, and the entry's
    // string escaping then doubles it to two. A backslash ends up as four, and % becomes %%. The
    // C++ literal doubles each backslash once more.
    EXPECT_EQ(DesktopIntegration::DesktopExec("/opt/$x`\"\\100%/p", false), "\"/opt/\\\\$x\\\\`\\\\\"\\\\\\\\100%%/p\"");
}

TEST_F(DesktopIntegrationTest, FileAssociationWritesAllKeysAndTheDesktopFilesAndRemovesThem)
{
    const QString cls = "VelmorandeQuor8";
    // Both extensions are registered under the one class.
    for (const QString ext : { "vmq", "vmqy" })
        ASSERT_TRUE(DesktopIntegration::RegisterFileAssociation(cls, "Velmorande Quor Laufwerk", ext, program));
    const auto hkcr = RegistryRoot::ClassesRoot;
    QString v;
    ASSERT_TRUE(Registry::readString(hkcr, cls, QString(), &v));
    EXPECT_EQ(v, "Velmorande Quor Laufwerk");
    ASSERT_TRUE(Registry::readString(hkcr, cls + "\\DefaultIcon", QString(), &v));
    // The icon is the program path followed by ",0".
    EXPECT_EQ(v, program + ",0");
    ASSERT_TRUE(Registry::readString(hkcr, cls + "\\shell\\open\\command", QString(), &v));
    // Both the program and the %1 placeholder are quoted in the open command.
    EXPECT_EQ(v, "\"" + program + "\" \"%1\"");
    for (const QString ext : { ".vmq", ".vmqy" }) {
        ASSERT_TRUE(Registry::readString(hkcr, ext, QString(), &v));
        EXPECT_EQ(v, cls);
    }
    EXPECT_TRUE(DesktopIntegration::IsFileAssociationRegistered(cls, "vmq"));
    EXPECT_TRUE(DesktopIntegration::IsFileAssociationRegistered(cls, "vmqy"));

    // The desktop file lists one MIME type per extension, each ended by a semicolon.
    vmq::IniFile entry(folders.applications + "/velmorandequor8.desktop");
    EXPECT_EQ(entry.readString("Desktop Entry", "MimeType"),
        "application/x-velmorandequor8-vmq;application/x-velmorandequor8-vmqy;");
    EXPECT_EQ(entry.readString("Desktop Entry", "Exec"), "\"" + program + "\" %f");
    // Each extension gets its own MIME package file carrying a glob for it.
    EXPECT_TRUE(readAll(folders.mime + "/packages/velmorandequor8-vmqy.xml").contains("<glob pattern=\"*.vmqy\"/>"));
    vmq::IniFile apps(folders.mimeApps);
    EXPECT_EQ(apps.readString("Default Applications", "application/x-velmorandequor8-vmq"), "velmorandequor8.desktop");

    // Removing vmq drops its extension key and its MIME type from the desktop file but keeps the
    // vmqy type there.
    ASSERT_TRUE(DesktopIntegration::RemoveFileAssociation(cls, "vmq"));
    EXPECT_FALSE(DesktopIntegration::IsFileAssociationRegistered(cls, "vmqy")); // the class is gone
    EXPECT_FALSE(Registry::keyExists(hkcr, ".vmq"));
    EXPECT_EQ(vmq::IniFile(folders.applications + "/velmorandequor8.desktop").readString("Desktop Entry", "MimeType"),
        "application/x-velmorandequor8-vmqy;");
    // Removing the last extension also deletes the desktop file, the MIME package and the
    // default-application entry.
    ASSERT_TRUE(DesktopIntegration::RemoveFileAssociation(cls, "vmqy"));
    EXPECT_FALSE(Registry::keyExists(hkcr, ".vmqy"));
    EXPECT_FALSE(QFile::exists(folders.applications + "/velmorandequor8.desktop"));
    EXPECT_FALSE(QFile::exists(folders.mime + "/packages/velmorandequor8-vmq.xml"));
    EXPECT_FALSE(vmq::IniFile(folders.mimeApps).valueExists("Default Applications", "application/x-velmorandequor8-vmqy"));
}

// Each of the four keys is deleted in turn after a fresh register. The check must fail for every
// one, so the association depends on all four keys.
TEST_F(DesktopIntegrationTest, AssociationNeedsEachOfItsFourKeys)
{
    const QString cls = "VelmorandeQuor8";
    const QString keys[] = { cls + "\\DefaultIcon", cls + "\\shell\\open\\command", ".vmq", cls };
    for (const QString& missing : keys) {
        ASSERT_TRUE(DesktopIntegration::RegisterFileAssociation(cls, "Velmorande Quor Laufwerk", "vmq", program));
        ASSERT_TRUE(DesktopIntegration::IsFileAssociationRegistered(cls, "vmq"));
        ASSERT_TRUE(Registry::deleteKey(RegistryRoot::ClassesRoot, missing));
        EXPECT_FALSE(DesktopIntegration::IsFileAssociationRegistered(cls, "vmq")) << missing.toStdString();
    }
}

// Unset in a fresh root. Once set it reads as DWORD 1 in the machine hive, and the check goes
// false again after switching it off.
TEST_F(DesktopIntegrationTest, PageFileValueIsWrittenToTheMachineHive)
{
    EXPECT_FALSE(vmq::IsClearPageFileAtShutdownSet());
    ASSERT_TRUE(DesktopIntegration::SetClearPageFileAtShutdown(true));
    uint32_t v = 0;
    ASSERT_TRUE(Registry::readDword(RegistryRoot::LocalMachine, DesktopIntegration::MemoryManagementKey,
        "ClearPageFileAtShutdown", &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(vmq::IsClearPageFileAtShutdownSet());
    ASSERT_TRUE(DesktopIntegration::SetClearPageFileAtShutdown(false));
    EXPECT_FALSE(vmq::IsClearPageFileAtShutdownSet());
}

} // namespace
