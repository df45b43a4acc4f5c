/*
 * Tests the lookup of each cloud client's local sync folder under a temporary system root. Each
 * test writes settings where a client keeps them (a Base64 host file, SQLite databases, an XML
 * settings file, a config file or a registry value), and the matching finder must return the
 * folder or false. The CloudFolders fixture builds the temporary root first, then reads the
 * roaming, local and home folders and makes a real sync folder whose name holds a blank. Further
 * tests cover links, the combined list of all services, whole-component path matching, the account
 * SID built from a machine id, and a database held by another writer.
 */
#include "core/CloudDrives.h"

#include "core/AccountIdentity.h"
#include "core/Encoding.h"
#include "platform/RegistryHive.h"
#include "platform/ShellFolders.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>
#include <unistd.h>

using namespace vmq;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Creates the parent folders first, so a test can write a settings file into a client folder that
// does not exist yet; a failed open ends only this helper, not the calling test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds an SQLite file from one SQL text; sqlite3_exec runs every statement in it, so a create
// and its inserts can share one string.
void MakeDb(const QString& path, const std::string& sql)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QString MakeFolder(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// Members are initialised in declaration order, so root is constructed before the folder paths
// below are read.
class CloudFolders : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    QString roaming = Q(ShellFolders::folderPath(ShellFolders::AppData));
    QString local = Q(ShellFolders::folderPath(ShellFolders::LocalAppData));
    QString home = Q(SystemRoot::homeFolder());
    // A real, existing folder with a blank in its name; the finders accept only folders that
    // exist, as the Dropbox test shows.
    QString sync = MakeFolder(Q(root.sub("sync/My Box")));
};

} // namespace

TEST_F(CloudFolders, DropboxTakesTheSecondLineOfHostDb)
{
    QString folder;
    // With no host file anywhere, nothing is found.
    EXPECT_FALSE(DropboxSyncFolder(folder));
    // One line only: not used.
    WriteFile(roaming + "/dropbox/HOST.DB", "c2VjcmV0\n");
    EXPECT_FALSE(DropboxSyncFolder(folder));
    // Windows line ends are accepted: the second line, the Base64 form of the sync path, is
    // decoded and compared with the folder.
    WriteFile(roaming + "/dropbox/HOST.DB", "c2VjcmV0\r\n" + QByteArray::fromStdString(StringToBase64(sync.toStdString())) + "\r\n");
    EXPECT_TRUE(DropboxSyncFolder(folder));
    EXPECT_EQ(folder, sync);
    // A folder that does not exist is no candidate; the Linux client's place is then asked.
    WriteFile(roaming + "/dropbox/HOST.DB", "x\n" + QByteArray::fromStdString(StringToBase64("/nowhere")) + "\n");
    EXPECT_FALSE(DropboxSyncFolder(folder));
    // The Linux client's file lies in the home folder, under a lowercase name.
    WriteFile(home + "/.dropbox/host.db", "x\n" + QByteArray::fromStdString(StringToBase64(sync.toStdString())) + "\n");
    EXPECT_TRUE(DropboxSyncFolder(folder));
    EXPECT_EQ(folder, sync);
}

TEST_F(CloudFolders, SymbolicLinksAreNotFollowed)
{
    const QString real = Q(root.sub("elsewhere"));
    WriteFile(real + "/host.db", "x\n" + QByteArray::fromStdString(StringToBase64(sync.toStdString())) + "\n");
    // The roaming Dropbox settings folder is made a link to a folder with a valid host file; the
    // finder must not read through the link, so nothing is found.
    ASSERT_EQ(::symlink(real.toUtf8().constData(), (roaming + "/Dropbox").toUtf8().constData()), 0);
    QString folder;
    EXPECT_FALSE(DropboxSyncFolder(folder));
}

// A sync folder that is a link (a ~/Dropbox moved to another disk) is found when it leads to a
// folder of this user; the clients' settings files are still never reached through a link.
TEST_F(CloudFolders, ALinkedSyncFolderOfTheUserIsFound)
{
    const QString linked = home + "/Dropbox";
    QDir().mkpath(home);
    // The host file names the link, not its target, and the finder returns the link path as
    // written.
    ASSERT_EQ(::symlink(sync.toUtf8().constData(), linked.toUtf8().constData()), 0);
    WriteFile(home + "/.dropbox/host.db", "x\n" + QByteArray::fromStdString(StringToBase64(linked.toStdString())) + "\n");
    QString folder;
    EXPECT_TRUE(DropboxSyncFolder(folder));
    EXPECT_EQ(folder, linked);

    // The Linux OneDrive client's default folder, linked the same way.
    ASSERT_EQ(::symlink(sync.toUtf8().constData(), (home + "/OneDrive").toUtf8().constData()), 0);
    EXPECT_TRUE(OneDriveSyncFolder(folder));
    EXPECT_EQ(folder, home + "/OneDrive");

    // A link to a file, or to nothing, is no folder.
    WriteFile(Q(root.sub("file")), "x");
    // Each turn replaces the link, so the old one must be removed before a new one can be made at
    // that path.
    for (const QString& target : { Q(root.sub("file")), Q(root.sub("missing")) }) {
        ASSERT_EQ(::unlink(linked.toUtf8().constData()), 0);
        ASSERT_EQ(::symlink(target.toUtf8().constData(), linked.toUtf8().constData()), 0);
        EXPECT_FALSE(DropboxSyncFolder(folder)) << target.toStdString();
    }
    // Handing a folder to another owner needs root, so the last case runs only as root.
    if (::geteuid() != 0)
        return;
    // A link to another user's folder: not this user's sync folder.
    const QString foreign = MakeFolder(Q(root.sub("foreign")));
    ASSERT_EQ(::chown(foreign.toUtf8().constData(), 65534, 65534), 0);
    ASSERT_EQ(::unlink(linked.toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(foreign.toUtf8().constData(), linked.toUtf8().constData()), 0);
    EXPECT_FALSE(DropboxSyncFolder(folder));
}

TEST_F(CloudFolders, GoogleDriveReadsSyncConfigWithoutLongPathPrefix)
{
    // The C++ literal is the four characters backslash, backslash, question mark, backslash; the
    // finder must strip this prefix and return the bare path.
    const std::string value = "\\\\?\\" + sync.toStdString();
    // The path is spliced into the SQL text inside single quotes, which works here because the
    // sync path holds no quote.
    MakeDb(local + "/Google/Drive/user_default/sync_config.db",
        "create table data (entry_key Text, data_key Text, data_value Text);"
        "insert into data values ('local_sync_root_path', 'value', '"
            + value + "');");
    QString folder;
    EXPECT_TRUE(GoogleDriveSyncFolder(folder));
    EXPECT_EQ(folder, sync);
}

TEST_F(CloudFolders, OneDriveRegistryThenLinuxClient)
{
    QString folder;
    EXPECT_FALSE(OneDriveSyncFolder(folder));
    // The Linux client without "sync_dir" syncs into ~/OneDrive.
    MakeFolder(Q(SystemRoot::configFolder()) + "/onedrive");
    const QString defaultFolder = MakeFolder(home + "/OneDrive");
    EXPECT_TRUE(OneDriveSyncFolder(folder));
    EXPECT_EQ(folder, defaultFolder);
    MakeFolder(home + "/Cloud/One");
    // The commented line is skipped, and the leading ~ in the value is replaced by the home
    // folder.
    WriteFile(Q(SystemRoot::configFolder()) + "/onedrive/config", "# sync_dir = \"/wrong\"\nsync_dir = \"~/Cloud/One\"\n");
    EXPECT_TRUE(OneDriveSyncFolder(folder));
    EXPECT_EQ(folder, home + "/Cloud/One");
    // The registry value wins when its folder exists.
    EXPECT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, "Software\\Microsoft\\OneDrive", "UserFolder", sync));
    EXPECT_TRUE(OneDriveSyncFolder(folder));
    EXPECT_EQ(folder, sync);
}

TEST_F(CloudFolders, MagentaCloudXmlThenUserDb)
{
    const QString settings = local + "/Telekom/MediencenterSync/Mediencenter.exe.settings";
    // The wanted value is picked by the setting's name, so the Other setting before it is passed
    // over.
    WriteFile(settings,
        "<?xml version=\"1.0\"?><configuration><setting name=\"Other\"><value>/x</value></setting>"
        "<setting name=\"LocalSyncFolderPath\"><value>"
            + sync.toUtf8() + "</value></setting></configuration>");
    QString folder;
    EXPECT_TRUE(MagentaCloudSyncFolder(folder));
    EXPECT_EQ(folder, sync);
    WriteFile(settings, "<configuration><setting name=\"LocalSyncFolderPath\"><value>" + sync.toUtf8() + "</value>");
    EXPECT_FALSE(MagentaCloudSyncFolder(folder)); // broken XML: not found
    // The database is consulted after the XML fails, so a broken settings file does not block this
    // fallback.
    MakeDb(local + "/magentacloud/data/USER.DB",
        "create table user (Name Text, SyncFolderPath Text); insert into user values ('a', '" + sync.toStdString() + "');");
    EXPECT_TRUE(MagentaCloudSyncFolder(folder));
    EXPECT_EQ(folder, sync);
}

TEST_F(CloudFolders, HiDriveAndTheWholeList)
{
    // Only HiDrive gets a valid database; the Google file is garbage of plausible length and must
    // leave an empty entry without breaking the whole list.
    MakeDb(local + "/HiDrive/Data/user.db",
        "create table user (SyncFolderPath Text); insert into user values ('" + sync.toStdString() + "');");
    WriteFile(local + "/Google/Drive/sync_config.db", "not a database at all, and long enough to look like one");
    const QStringList folders = DetectCloudSyncFolders();
    // The list holds one entry per service, indexed by the CloudService value; a service with
    // nothing found holds an empty string.
    ASSERT_EQ(folders.size(), kCloudServiceCount);
    EXPECT_EQ(folders[int(CloudService::HiDrive)], sync);
    EXPECT_TRUE(folders[int(CloudService::GoogleDrive)].isEmpty());
    EXPECT_TRUE(folders[int(CloudService::Dropbox)].isEmpty());
}

TEST(CloudPaths, WholeComponentsOnly)
{
    // Matching is by whole path components: the folder matches with or without a trailing slash, a
    // sibling whose name only starts the same does not, and an empty folder matches nothing.
    EXPECT_TRUE(IsPathInFolder("/home/u/Dropbox/x.vmq", "/home/u/Dropbox"));
    EXPECT_TRUE(IsPathInFolder("/home/u/Dropbox/a/x.vmq", "/home/u/Dropbox/"));
    EXPECT_FALSE(IsPathInFolder("/home/u/Dropbox-alt/x.vmq", "/home/u/Dropbox"));
    EXPECT_FALSE(IsPathInFolder("/home/u/x.vmq", ""));
}

TEST(AccountIdentity, MachineIdMakesTheDomainPart)
{
    vmqtest::TempSystemRoot root;
    const std::string idFile = root.sub("machine-id");
    WriteFile(Q(idFile), "0102030405060708090a0b0c0d0e0f10\n");
    // The first twelve bytes of the id give three 32-bit parts read low byte first: 01 02 03 04
    // becomes 0x04030201 = 67305985, and so on; the last four bytes are unused, and the uid ends
    // the SID.
    EXPECT_EQ(LocalAccountSid(1000, idFile), "S-1-5-21-67305985-134678021-202050057-1000");
    const std::string other = root.sub("other-id");
    WriteFile(Q(other), "ffffffff000000000000000100000000\n");
    // Here ffffffff gives 4294967295, four zero bytes give 0, and the bytes 00 00 00 01 read low
    // byte first give 0x01000000 = 16777216.
    EXPECT_EQ(LocalAccountSid(1000, other), "S-1-5-21-4294967295-0-16777216-1000");
    // A missing id file gives zero for all three parts.
    EXPECT_EQ(LocalAccountSid(7, root.sub("missing")), "S-1-5-21-0-0-0-7");
}

TEST_F(CloudFolders, ADatabaseLockedBeyondTheTimeoutIsNotFound)
{
    const QString userDb = local + "/HiDrive/Data/user.db";
    MakeDb(userDb, "create table user (SyncFolderPath Text); insert into user values ('" + sync.toStdString() + "');");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(userDb.toUtf8().constData(), &writer), SQLITE_OK);
    // An exclusive transaction with a pending write keeps readers out; while it is held, the
    // finder must give up and return false.
    ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; update user set SyncFolderPath = 'x';", nullptr, nullptr, nullptr), SQLITE_OK);
    QString folder;
    EXPECT_FALSE(HiDriveSyncFolder(folder));
    // Rollback restores the original row, so the next lookup finds the sync folder again.
    ASSERT_EQ(sqlite3_exec(writer, "rollback;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    EXPECT_TRUE(HiDriveSyncFolder(folder));
    EXPECT_EQ(folder, sync);
}
