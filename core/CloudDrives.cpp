/*
 * Finds the local sync folder of five cloud storage clients by reading each client's own settings.
 * These are a base64 line of Dropbox's host.db, SQLite tables of Google Drive, MagentaCloud and
 * HiDrive, MagentaCloud's XML settings, and registry values or the Linux OneDrive config. Settings
 * files are located under the application-data and home folders by case-insensitive names, without
 * following symbolic links. Each candidate must be a real folder, or a link to a folder this user
 * owns, before Accept stores it. The file-based readings run under Guarded, so a throw counts as
 * not found, and DetectCloudSyncFolders returns one entry per service in fixed order.
 */
#include "core/CloudDrives.h"
#include "platform/FailureLog.h"

#include "core/Encoding.h"
#include "core/SQLite.h"
#include "platform/RegistryHive.h"
#include "platform/ShellFolders.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace vmq {

namespace {

QString Native(const std::string& path) { return QString::fromStdString(path); }

// Uses lstat, so a symbolic link to a folder is not a real folder.
bool IsRealFolder(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(path.toUtf8().constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` whose name equals `name` without regard to case, an exact spelling
// first; symbolic links are never taken, so a planted link cannot redirect the search.
QString EntryNoCase(const QString& folder, const QString& name, bool wantFolder)
{
    QString found;
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        const QString entryName = QString::fromUtf8(entry->d_name);
        // The match ignores case, so on a case-sensitive file system several entries can match one
        // name.
        if (entryName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString path = folder + '/' + entryName;
        struct stat info {};
        if (::lstat(path.toUtf8().constData(), &info) != 0)
            continue;
        // lstat reports a link as a link, so links fail both the folder test and the regular-file
        // test.
        if (wantFolder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
            continue;
        // The first match is kept unless a later one has the exact spelling. Searching "DropBox"
        // among "dropbox" and "Dropbox" keeps whichever readdir gives first, while searching
        // "Dropbox" picks that entry.
        if (found.isEmpty() || entryName == name)
            found = path;
    }
    ::closedir(dir);
    return found;
}

// base/<folders...>/<file>, each name matched without regard to case; empty when any is missing.
QString FindNoCase(const QString& base, const QStringList& folders, const QString& file = QString())
{
    if (!IsRealFolder(base))
        return QString();
    QString path = base;
    for (const QString& folder : folders) {
        path = EntryNoCase(path, folder, true);
        if (path.isEmpty())
            return path;
    }
    // With no file name, the matched folder path itself is the result.
    return file.isEmpty() ? path : EntryNoCase(path, file, false);
}

// The first file of that name in the folder or below it, without following links.
QString SearchFileNoCase(const QString& folder, const QString& file, int depth = 0)
{
    // The walk stops 16 folders below the start, which bounds it in deep trees.
    if (folder.isEmpty() || depth > 16)
        return QString();
    const QString here = EntryNoCase(folder, file, false);
    if (!here.isEmpty())
        return here;
    QDir dir(folder);
    // Subfolders, hidden ones included, are walked in name order, so the first match in that order
    // is returned.
    const auto subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& sub : subfolders) {
        if (sub.isSymLink())
            continue;
        const QString inside = SearchFileNoCase(sub.filePath(), file, depth + 1);
        if (!inside.isEmpty())
            return inside;
    }
    return QString();
}

QString WithoutLongPathPrefix(QString text) { return text.remove(QStringLiteral("\\\\?\\"), Qt::CaseInsensitive); }

// The sync folder itself may be a link (a ~/Dropbox moved elsewhere), as long as it leads to a
// folder of this user.
bool IsUsersSyncFolder(const QString& path)
{
    if (IsRealFolder(path))
        return true;
    struct stat link {};
    struct stat target {};
    const QByteArray name = path.toUtf8();
    // A link is accepted only when it resolves to a folder owned by the effective user; a dangling
    // link fails stat.
    return !path.isEmpty() && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)
        && ::stat(name.constData(), &target) == 0 && S_ISDIR(target.st_mode) && target.st_uid == ::geteuid();
}

// Writes folder only on success, so a rejected candidate leaves the caller's previous value.
bool Accept(const QString& candidate, QString& folder)
{
    if (!IsUsersSyncFolder(candidate))
        return false;
    folder = candidate;
    return true;
}

// Runs one client's reading; whatever it raises means "not found".
bool Guarded(const std::function<bool()>& read)
{
    try {
        return read();
    } catch (...) {
        LogCaughtException("reading a cloud service's settings");
        return false;
    }
}

QString RoamingAppData() { return Native(ShellFolders::folderPath(ShellFolders::AppData)); }
QString LocalAppData() { return Native(ShellFolders::folderPath(ShellFolders::LocalAppData)); }

bool DropboxHostFile(const QString& hostDb, QString& folder)
{
    QFile file(hostDb);
    if (hostDb.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 64 KiB are read; the second line is decoded from base64 as the folder, and
    // the first line is unused.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    if (lines.size() < 2)
        return false;
    const QByteArray second = lines[1].trimmed();
    if (second.isEmpty())
        return false;
    return Accept(QString::fromStdString(Base64ToString(second.toStdString())), folder);
}

// "select * from user" of a client's user.db: the first row's "SyncFolderPath".
bool UserDbSyncFolder(const QString& userDb, QString& folder)
{
    if (userDb.isEmpty())
        return false;
    TSQLTables database(userDb, 100, 1);
    std::unique_ptr<TSQLTable> table = database.QueryTable(QStringLiteral("select * from user"), 96, 8);
    if (!table->GotoFirstRow())
        return false;
    return Accept(WithoutLongPathPrefix(table->ValueByName(QStringLiteral("SyncFolderPath")).toString()), folder);
}

bool GoogleSyncConfig(const QString& driveFolder, QString& folder)
{
    // The config may lie anywhere below the given folder; an empty folder path yields nothing.
    const QString config = SearchFileNoCase(driveFolder, QStringLiteral("sync_config.db"));
    if (config.isEmpty())
        return false;
    TSQLTables database(config, 100, 1);
    std::unique_ptr<TSQLTable> table = database.QueryTable(
        QStringLiteral("select * from data where entry_key='local_sync_root_path'"), 96, 8);
    // The value sits in the third column; a row with fewer columns counts as not found.
    if (!table->GotoFirstRow() || table->ColumnCount() < 3)
        return false;
    return Accept(WithoutLongPathPrefix(table->ValueByIndex(2).toString()), folder);
}

bool MediencenterSettings(const QString& settingsFile, QString& folder)
{
    QFile file(settingsFile);
    if (settingsFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    QString value;
    bool found = false;
    // Finds the first start element whose name attribute is LocalSyncFolderPath, then a value
    // child among its children. The loop ends after that element whether or not a value was found.
    while (!found && !xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.attributes().value(QStringLiteral("name")) != QStringLiteral("LocalSyncFolderPath"))
            continue;
        while (!found && xml.readNextStartElement()) {
            if (xml.name() == QStringLiteral("value")) {
                value = xml.readElementText();
                found = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        break;
    }
    // A document that is not well-formed anywhere counts as not found.
    while (!xml.atEnd())
        xml.readNext();
    return found && !xml.hasError() && Accept(WithoutLongPathPrefix(value.trimmed()), folder);
}

// The "sync_dir" of the Linux OneDrive client's config, "~" as the home folder; empty when the
// file names none.
QString OneDriveConfigSyncDir(const QString& configFile)
{
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        // Comment lines are skipped and the first sync_dir line wins; an empty value there returns
        // empty, which the caller treats as none.
        if (line.startsWith('#'))
            continue;
        const int equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != QStringLiteral("sync_dir"))
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // A quoted value is unquoted, so "~/Cloud" in quotes becomes ~/Cloud and then
        // <home>/Cloud.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value == QStringLiteral("~") || value.startsWith(QStringLiteral("~/")))
            value = Native(SystemRoot::homeFolder()) + value.mid(1);
        return value;
    }
    return QString();
}

} // namespace

bool DropboxSyncFolder(QString& folder)
{
    folder.clear();
    const QString home = Native(SystemRoot::homeFolder());
    const QString candidates[] = {
        FindNoCase(RoamingAppData(), { QStringLiteral("DropBox") }, QStringLiteral("host.db")),
        FindNoCase(LocalAppData(), { QStringLiteral("DropBox") }, QStringLiteral("host.db")),
        FindNoCase(home, { QStringLiteral(".dropbox") }, QStringLiteral("host.db")),
    };
    // Tried in order (roaming application data, local application data, then ~/.dropbox); the
    // first host.db giving an accepted folder wins.
    for (const QString& hostDb : candidates)
        if (Guarded([&] { return DropboxHostFile(hostDb, folder); }))
            return true;
    return false;
}

bool GoogleDriveSyncFolder(QString& folder)
{
    folder.clear();
    const QString local = LocalAppData();
    const QString drive = FindNoCase(local, { QStringLiteral("Google"), QStringLiteral("Drive") });
    const QString userDefault = FindNoCase(drive, { QStringLiteral("user_default") });
    // The Drive folder is searched first, then its user_default folder.
    for (const QString& candidate : { drive, userDefault })
        if (Guarded([&] { return GoogleSyncConfig(candidate, folder); }))
            return true;
    return false;
}

bool OneDriveSyncFolder(QString& folder)
{
    folder.clear();
    const QString keys[] = {
        QStringLiteral("Software\\Microsoft\\SkyDrive"),
        QStringLiteral("Software\\Microsoft\\OneDrive"),
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\SkyDrive"),
    };
    for (const QString& key : keys) {
        QString value;
        // These registry reads are not wrapped in Guarded; a value is taken only when Accept
        // approves the folder.
        if (Registry::readString(RegistryRoot::CurrentUser, key, QStringLiteral("UserFolder"), &value)
            && Accept(value, folder))
            return true;
    }
    // The Linux client keeps its settings in the XDG config folder; without a "sync_dir" it
    // syncs into ~/OneDrive.
    const QString configFolder = Native(SystemRoot::configFolder()) + QStringLiteral("/onedrive");
    QString syncDir;
    if (IsRealFolder(configFolder))
        syncDir = OneDriveConfigSyncDir(configFolder + QStringLiteral("/config"));
    if (syncDir.isEmpty())
        syncDir = Native(SystemRoot::homeFolder()) + QStringLiteral("/OneDrive");
    // The ~/OneDrive default still goes through Accept, so a missing folder gives false.
    return Accept(syncDir, folder);
}

bool MagentaCloudSyncFolder(QString& folder)
{
    folder.clear();
    const QString local = LocalAppData();
    const QString settings = FindNoCase(local, { QStringLiteral("Telekom"), QStringLiteral("MediencenterSync") },
                                        QStringLiteral("Mediencenter.exe.settings"));
    // The XML settings are tried first; the client's user.db is read only when they give no
    // folder.
    if (Guarded([&] { return MediencenterSettings(settings, folder); }))
        return true;
    const QString userDb
        = FindNoCase(local, { QStringLiteral("MagentaCloud"), QStringLiteral("Data") }, QStringLiteral("user.db"));
    return Guarded([&] { return UserDbSyncFolder(userDb, folder); });
}

bool HiDriveSyncFolder(QString& folder)
{
    folder.clear();
    const QString userDb
        = FindNoCase(LocalAppData(), { QStringLiteral("HiDrive"), QStringLiteral("Data") }, QStringLiteral("user.db"));
    return Guarded([&] { return UserDbSyncFolder(userDb, folder); });
}

QStringList DetectCloudSyncFolders()
{
    using Finder = bool (*)(QString&);
    // This order fixes each service's index in the returned list.
    const Finder finders[kCloudServiceCount]
        = { DropboxSyncFolder, GoogleDriveSyncFolder, OneDriveSyncFolder, MagentaCloudSyncFolder, HiDriveSyncFolder };
    QStringList folders;
    for (Finder find : finders) {
        QString folder;
        // A service without a folder still takes its place as an empty string, which keeps the
        // indexes aligned.
        folders << (find(folder) ? folder : QString());
    }
    return folders;
}

bool IsPathInFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // cleanPath removes ".", ".." and doubled slashes before the comparison, but it resolves no
    // links.
    QString base = QDir::cleanPath(folder);
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == base)
        return true;
    // The trailing slash keeps "/data/box2" from counting as inside "/data/box", since the prefix
    // must be "/data/box/".
    if (!base.endsWith('/'))
        base += '/';
    // Case matters in this comparison.
    return cleaned.startsWith(base);
}

} // namespace vmq
