#pragma once

// Where the cloud clients keep their local sync folder, read from the clients' own settings
// files, databases and registry values; nothing of theirs is written. Each finder gives the folder
// and true, or an empty text and false; a folder counts only when it exists. Any failure while
// reading a client's files (not SQLite, truncated, locked, bad XML) means "not found".

#include <QString>
#include <QStringList>

namespace vmq {

// The services in the order of the create wizard's cloud choices.
enum class CloudService { Dropbox = 0, GoogleDrive, OneDrive, MagentaCloud, HiDrive };
constexpr int kCloudServiceCount = 5;

bool DropboxSyncFolder(QString& folder);
bool GoogleDriveSyncFolder(QString& folder);
bool OneDriveSyncFolder(QString& folder);
bool MagentaCloudSyncFolder(QString& folder);
bool HiDriveSyncFolder(QString& folder);

// One entry per service, in `CloudService` order; empty where the service was not found.
QStringList DetectCloudSyncFolders();

// True when `path` lies inside `folder`, compared by whole path components
// ("/home/u/Dropbox-alt/x" is not inside "/home/u/Dropbox").
bool IsPathInFolder(const QString& path, const QString& folder);

} // namespace vmq
