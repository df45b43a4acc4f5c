/*
 * Fetches an update feed over HTTP(S) or from a local file, checks it, and downloads the files it
 * names into a private temporary folder. Check sends one request through get and answers with the
 * checked signal. Download queues the feed's files in m_pending, and downloadNext fetches them one
 * at a time: each done callback starts the next file, OnFileDownloaded follows each file and
 * downloaded follows the last. m_reply holds the request in flight, and Cancel aborts it with no
 * later callback. Check and Download both cancel first.
 */
#include "mainwindow/upkeep/WebUpdate.h"

#include "platform/FolderOwner.h"
#include "platform/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace vmq {

// Sent as the user agent on every request, and also required as the feed's Signature value.
const char* const kUserAgent = "Quor 8";
const qint64 kMaxFeedBytes = 64 * 1024;
// Used both as the reply's read buffer size and as the largest piece the download sink reads at
// once.
const qint64 kDownloadChunk = 1 << 20;

namespace {

// Splits at dots into one to four unsigned numbers and pads with zeros to exactly four, so "2.1"
// becomes 2,1,0,0. The first-character test rejects fields such as "+1" that toULongLong would
// accept. An empty field, as in "1..2", fails. The numbers are appended to `parts`, so the caller
// passes an empty list.
bool parseVersion(const QString& text, QList<qulonglong>& parts)
{
    const QStringList fields = text.trimmed().split('.');
    if (fields.isEmpty() || fields.size() > 4)
        return false;
    for (const QString& field : fields) {
        bool ok = false;
        const qulonglong number = field.toULongLong(&ok);
        if (!ok || field.isEmpty() || !field.front().isDigit())
            return false;
        parts << number;
    }
    while (parts.size() < 4)
        parts << 0;
    return true;
}

} // namespace

// Invalid input yields 0, and false in `valid` if it is given, so a caller without `valid` cannot
// tell equal from unreadable. Example: "2.10" against "2.9" gives 2,10,0,0 and 2,9,0,0; the second
// position decides, 10 > 9, so the result is 1.
int CompareVersions(const QString& a, const QString& b, bool* valid)
{
    QList<qulonglong> left, right;
    const bool ok = parseVersion(a, left) && parseVersion(b, right);
    if (valid)
        *valid = ok;
    if (!ok)
        return 0;
    for (int i = 0; i < 4; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

bool ParseUpdateFeed(const QByteArray& text, const QUrl& feedAddress, UpdateFeed* feed)
{
    // A NUL byte is refused before the text reaches the INI parser through toStdString.
    if (text.size() > kMaxFeedBytes || text.contains('\0'))
        return false;
    // An INI object with no file name and autosave off, used only to parse the bytes in memory.
    IniFile ini { QString() };
    ini.setAutoSave(false);
    ini.fromBytes(text.toStdString());
    if (ini.readString("Update", "Signature") != kUserAgent)
        return false;
    UpdateFeed parsed;
    parsed.version = ini.readString("Update", "Version");
    bool valid = false;
    // Comparing the version with itself only tests that its format is valid.
    CompareVersions(parsed.version, parsed.version, &valid);
    if (!valid)
        return false;
    // Entries are numbered from 1 and read until the first missing number, so with File1, File2
    // and File4 only two files are taken.
    for (int i = 1;; ++i) {
        const QString key = QString("File%1").arg(i);
        if (!ini.valueExists("Update", key))
            break;
        const QUrl file = feedAddress.resolved(QUrl(ini.readString("Update", key)));
        // A web feed names web files only; a local feed may name local files too.
        const QString scheme = file.scheme().toLower();
        const bool allowed = scheme == "http" || scheme == "https" || (scheme == "file" && feedAddress.isLocalFile());
        // One bad entry rejects the whole feed, and `feed` is only written after every entry has
        // passed.
        if (!file.isValid() || !allowed || LocalNameOf(file).isEmpty())
            return false;
        parsed.files << file;
    }
    *feed = parsed;
    return true;
}

QString LocalNameOf(const QUrl& address)
{
    // The name is fully decoded, so an encoded separator such as "%2F" becomes "/" and is refused
    // below.
    const QString name = address.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name.startsWith('.') || name.contains('/') || name.contains('\\'))
        return QString();
    return name;
}

} // namespace vmq

WebConnect1::State WebConnect1::Reachability(const QUrl& feedAddress)
{
    // A local feed counts as online even without a reachability backend.
    if (feedAddress.isLocalFile())
        return State::Online;
    // A backend is loaded on first use; without one the answer is Unknown.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return State::Unknown;
    switch (QNetworkInformation::instance()->reachability()) {
    case QNetworkInformation::Reachability::Online:
    // Site and Local reachability also count as Online, so the request is tried.
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        return State::Online;
    case QNetworkInformation::Reachability::Disconnected:
        return State::Offline;
    default:
        return State::Unknown;
    }
}

WebUpdate1::WebUpdate1(QString logFile, QObject* parent)
    : QObject(parent)
    , m_logFile(std::move(logFile))
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed only to web addresses, never from the web to a local file.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    m_network->setTransferTimeout(kTimeoutMs);
}

WebUpdate1::~WebUpdate1()
{
    // Aborts a running request so that its callbacks do not reach the destroyed object.
    Cancel();
}

bool WebUpdate1::MakePrivateTempFolder(const QString& runtimeFolder, QString* error)
{
    // Each run gets a fresh folder: nothing of an earlier run (a signature) can pass for this one's.
    RemoveTempFolder();
    const std::string parent = runtimeFolder.toStdString();
    if (!vmq::FolderOwner::ensurePrivateFolder(parent)) {
        if (error)
            *error = "Der Ordner " + runtimeFolder + " ist nicht privat.";
        return false;
    }
    // The folder is private: every download folder in it is one of ours, left by a run that
    // started its setup or ended early.
    for (const QFileInfo& old : QDir(runtimeFolder).entryInfoList({ "update-*" }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!old.isSymLink())
            QDir(old.absoluteFilePath()).removeRecursively();
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder
    // with access for its owner only; the string then holds the final name.
    std::string pattern = parent + "/update-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        if (error)
            *error = "Der Ordner für das Update kann nicht angelegt werden.";
        return false;
    }
    m_tempFolder = QString::fromStdString(pattern);
    return true;
}

void WebUpdate1::RemoveTempFolder()
{
    if (!m_tempFolder.isEmpty())
        QDir(m_tempFolder).removeRecursively();
    m_tempFolder.clear();
}

void WebUpdate1::log(const QString& line) const
{
    if (m_logFile.isEmpty())
        return;
    // The log is opened and closed for each line; if it cannot be opened, the line is dropped
    // without an error.
    QFile file(m_logFile);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((QDateTime::currentDateTime().toString(Qt::ISODate) + " " + line + "\n").toUtf8());
}

void WebUpdate1::get(const QUrl& address, std::function<void(QNetworkReply*)> done, std::function<bool(QNetworkReply*)> sink)
{
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, vmq::kUserAgent);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // Only the newest request is tracked; Cancel and Busy use this pointer.
    m_reply = reply;
    if (sink) {
        // The body goes to the sink as it arrives: only a bounded part of it is ever in memory.
        reply->setReadBufferSize(vmq::kDownloadChunk);
        // The reply is the context, so this connection ends with the reply. A false result from
        // the sink aborts the request, which then finishes with an error.
        connect(reply, &QNetworkReply::readyRead, reply, [reply, sink] {
            if (!sink(reply))
                reply->abort();
        });
    }
    // Under the user-verified policy, a redirect goes on only when redirectAllowed is emitted. Any
    // target other than http or https aborts the request.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        const QString scheme = target.scheme().toLower();
        if (scheme == "http" || scheme == "https")
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &WebUpdate1::progress);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done), sink] {
        // Cleared only if no newer request has replaced it in the meantime.
        if (m_reply == reply)
            m_reply = nullptr;
        // deleteLater keeps the reply valid for done below.
        reply->deleteLater();
        // The last bytes may arrive together with finished, so the sink runs once more. Its
        // failure leaves the reply's error at NoError, so it is recorded in the sinkFailed
        // property, which done checks.
        if (sink && reply->error() == QNetworkReply::NoError && !sink(reply))
            reply->setProperty("sinkFailed", true);
        done(reply);
    });
}

void WebUpdate1::Check()
{
    Cancel();
    log("Prüfe " + m_address.toString());
    // Only local files and http or https addresses are fetched; anything else is refused without a
    // request.
    if (!m_address.isValid() || !(m_address.isLocalFile() || m_address.scheme() == "http" || m_address.scheme() == "https")) {
        // Answered from the event loop, as every other outcome is.
        QTimer::singleShot(0, this, [this] { emit checked(false, {}, "Die Update-Adresse ist ungültig."); });
        return;
    }
    get(m_address, [this](QNetworkReply* reply) {
        vmq::UpdateFeed feed;
        if (reply->error() != QNetworkReply::NoError) {
            log("Fehler: " + reply->errorString());
            emit checked(false, feed, reply->errorString());
            return;
        }
        // Reads at most one byte past the limit, which is enough for ParseUpdateFeed to notice a
        // feed that is too large.
        const QByteArray text = reply->read(vmq::kMaxFeedBytes + 1);
        // reply->url() is the address after any redirects, so relative File entries resolve
        // against where the feed really came from.
        if (!vmq::ParseUpdateFeed(text, reply->url(), &feed)) {
            log("Die Update-Beschreibung ist unlesbar.");
            emit checked(false, feed, "Die Update-Beschreibung ist unlesbar.");
            return;
        }
        log("Version " + feed.version);
        emit checked(true, feed, QString());
    });
}

void WebUpdate1::Download(const vmq::UpdateFeed& feed)
{
    Cancel();
    m_pending = feed.files;
    // Kept for OfferedVersion, which the setup check compares against.
    m_offeredVersion = feed.version;
    downloadNext();
}

void WebUpdate1::downloadNext()
{
    // An empty queue means success; it is reached after the last file, or at once for a feed with
    // no files.
    if (m_pending.isEmpty()) {
        emit downloaded(true, QString());
        return;
    }
    const QUrl address = m_pending.takeFirst();
    const QString name = vmq::LocalNameOf(address);
    // Nothing is downloaded until MakePrivateTempFolder has made a folder.
    if (m_tempFolder.isEmpty() || name.isEmpty()) {
        emit downloaded(false, "Die Datei " + address.toString() + " wird nicht geladen.");
        return;
    }
    log("Lade " + address.toString());
    const QString target = m_tempFolder + "/" + name;
    // QSaveFile writes to a temporary file and gives it the target name only on commit. It is
    // shared because both the sink and the done callback use it.
    auto file = std::make_shared<QSaveFile>(target);
    const QString unwritable = "Die Datei " + target + " kann nicht geschrieben werden.";
    if (!file->open(QIODevice::WriteOnly)) {
        emit downloaded(false, unwritable);
        return;
    }
    const auto sink = [file](QNetworkReply* reply) {
        // Drains everything buffered; an empty read or a short write stops the transfer.
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(vmq::kDownloadChunk);
            if (chunk.isEmpty() || file->write(chunk) != chunk.size())
                return false;
        }
        return true;
    };
    get(address, [this, target, file, unwritable](QNetworkReply* reply) {
        // Checked first, because a sink failure in the finished handler leaves no network error.
        if (reply->property("sinkFailed").toBool()) {
            file->cancelWriting();
            emit downloaded(false, unwritable);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            file->cancelWriting();
            log("Fehler: " + reply->errorString());
            // Aborts from the sink or from the redirect check arrive as OperationCanceledError and
            // are reported with the unwritable text.
            emit downloaded(false, reply->error() == QNetworkReply::OperationCanceledError ? unwritable : reply->errorString());
            return;
        }
        if (!file->commit()) {
            emit downloaded(false, unwritable);
            return;
        }
        // Read, write and execute for the owner only, so the downloaded setup can be started.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        emit OnFileDownloaded(target);
        downloadNext();
    }, sink);
}

void WebUpdate1::Cancel()
{
    // Emptied first so that no further file starts.
    m_pending.clear();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        // Removes this object's connections, so neither done nor progress runs for the aborted
        // reply and no checked or downloaded signal follows.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
