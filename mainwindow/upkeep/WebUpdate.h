#pragma once

// The update: a feed (an INI file at the maker's update address) names the newest version and
// its files; they are downloaded into a private folder, reported one by one, and nothing of
// them runs here: the window checks the setup's signature before it starts anything.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
#include <QNetworkReply>

namespace vmq {

struct UpdateFeed {
    QString version;   // four numbers
    QList<QUrl> files; // resolved against the feed's address
};

// Section "Update" with "Signature"="Quor 8", "Version" of up to four numbers and "File1".."FileN"
// (until the first missing one); false for anything else.
bool ParseUpdateFeed(const QByteArray& text, const QUrl& feedAddress, UpdateFeed* feed);
// -1, 0 or 1; numbers compared one by one, missing ones count as 0; false in `valid` for a text
// that is not up to four numbers.
int CompareVersions(const QString& a, const QString& b, bool* valid = nullptr);
// The file name a download gets: the address's last segment; empty (refused) when that is
// empty, starts with "." or holds a path separator.
QString LocalNameOf(const QUrl& address);

} // namespace vmq

// The internet connection test: never dials, only asks the system whether it is online.
class WebConnect1 {
public:
    enum class State { Online, Offline, Unknown };
    // A file feed needs no connection; without a reachability backend the answer is Unknown.
    static State Reachability(const QUrl& feedAddress);
};

// The update engine: user agent "Quor 8", log "WUPDATE.LOG" in the data folder, 10 s for each
// request, every request asynchronous.
class WebUpdate1 : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;

    WebUpdate1(QString logFile, QObject* parent = nullptr);
    ~WebUpdate1() override;

    void SetUpdateAddress(const QUrl& address) { m_address = address; }
    QUrl UpdateAddress() const { return m_address; }
    // The folder the files go to; made private (0700) before the first download.
    QString TempFolder() const { return m_tempFolder; }
    // Also removes the download folders that earlier runs left in `runtimeFolder`.
    [[nodiscard]] bool MakePrivateTempFolder(const QString& runtimeFolder, QString* error);
    // Removes this run's folder and what was downloaded into it.
    void RemoveTempFolder();
    // The version of the feed whose files were downloaded last.
    QString OfferedVersion() const { return m_offeredVersion; }
    // A line in the update log.
    void Note(const QString& line) const { log(line); }

    // Reads the feed; `checked` follows with the feed (when it was read and understood).
    void Check();
    // Downloads the feed's files one after another into the temporary folder.
    void Download(const vmq::UpdateFeed& feed);
    void Cancel();
    bool Busy() const { return m_reply != nullptr; }

signals:
    void checked(bool ok, const vmq::UpdateFeed& feed, const QString& error);
    void progress(qint64 received, qint64 total);
    void OnFileDownloaded(const QString& file);
    void downloaded(bool ok, const QString& error);

private:
    // `sink`, when given, takes the body as it arrives (false: the request is aborted).
    void get(const QUrl& address, std::function<void(QNetworkReply*)> done, std::function<bool(QNetworkReply*)> sink = {});
    void downloadNext();
    void log(const QString& line) const;

    QString m_logFile;
    QUrl m_address;
    QString m_tempFolder;
    QString m_offeredVersion;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QList<QUrl> m_pending;
};
