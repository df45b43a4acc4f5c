/*
 * Reads, edits and writes the marker file that sits beside a drive file, kept in memory as INI
 * text. Load empties the in-memory copy and refills it from disk; the setters change only that
 * copy, because autosave is off, and Save then writes the whole file again. So a caller loads,
 * edits, then saves, and a failed Save leaves the file as it was. Writer, readers and messages
 * live in three sections. Readers are numbered keys, and the messages for one identity are joined
 * by ";".
 */
#include "mainwindow/workgroup/WorkgroupMarker.h"

#include "platform/AtomicFile.h"

#include <sys/stat.h>

#include <cerrno>

namespace vmq {

namespace {

const QString kWriter = QStringLiteral("Writer");
const QString kReader = QStringLiteral("Reader");
const QString kMessages = QStringLiteral("Messages");
const QString kName = QStringLiteral("Name");
const QString kReaderKey = QStringLiteral("Name_%1");
const QString kMarkerExtension = QStringLiteral(".vmn");

// The text after the first '='. A line without '=' gives the whole line, since indexOf returns -1
// and mid(0) follows.
QString valueOf(const QString& line) { return line.mid(line.indexOf('=') + 1); }

} // namespace

QString WorkgroupMarker::PathFor(const QString& driveFile)
{
    // Example: "/a/b.img" has slash 2 and dot 4, so the extension is ".img" and the result is
    // "/a/b.vmn". In "/a.b/c" the dot comes before the slash, so the extension is empty and the
    // result is "/a.b/c.vmn".
    const int slash = driveFile.lastIndexOf('/');
    const int dot = driveFile.lastIndexOf('.');
    const QString extension = dot > slash ? driveFile.mid(dot) : QString();
    if (driveFile.isEmpty() || slash == driveFile.size() - 1
        || extension.compare(kMarkerExtension, Qt::CaseInsensitive) == 0)
        return QString();
    return driveFile.left(driveFile.size() - extension.size()) + kMarkerExtension;
}

WorkgroupMarker::WorkgroupMarker(const QString& driveFile)
    : m_path(PathFor(driveFile))
{
    m_ini.setAutoSave(false); // every change in memory; Save() writes the file and reports a failure
}

bool WorkgroupMarker::Load()
{
    // Emptied first, so a missing, linked or unreadable marker never keeps entries from an earlier
    // Load.
    m_ini.fromBytes(std::string());
    m_exists = false;
    if (m_path.isEmpty())
        return false;
    const std::string path = m_path.toStdString();
    struct stat st {};
    // lstat, not stat, so a link in the marker's place is seen as a link. A missing file counts as
    // success with an empty marker; any other stat error fails.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // A link is treated as an empty, absent marker. The next Save replaces it rather than writing
    // through it.
    if (S_ISLNK(st.st_mode))
        return true;
    std::string bytes;
    if (!AtomicFile::read(path, bytes, nullptr, AtomicFile::Links::Replace))
        return false;
    m_ini.fromBytes(bytes);
    m_exists = true;
    return true;
}

bool WorkgroupMarker::Save(QString* error)
{
    if (m_path.isEmpty())
        return false;
    std::string reason;
    // The whole INI is written with mode 0644; the reason text is passed on only when writing
    // fails.
    if (!AtomicFile::write(m_path.toStdString(), m_ini.toBytes(), &reason, 0644, AtomicFile::Links::Replace)) {
        if (error)
            *error = QString::fromStdString(reason);
        return false;
    }
    m_exists = true;
    return true;
}

QString WorkgroupMarker::Writer() const { return m_ini.readString(kWriter, kName); }

void WorkgroupMarker::SetWriter(const QString& identity) { (void)m_ini.writeString(kWriter, kName, identity); }

bool WorkgroupMarker::RemoveWriter(const QString& identity)
{
    // The comparison here is exact, case included.
    if (Writer() != identity)
        return false;
    (void)m_ini.deleteKey(kWriter, kName);
    return true;
}

QStringList WorkgroupMarker::Readers() const
{
    QStringList readers;
    for (const QString& line : m_ini.sectionValues(kReader))
        readers << valueOf(line);
    return readers;
}

int WorkgroupMarker::FindOwnEntry(const QString& identity, bool inReaders) const
{
    // The index is a position in this list. RemoveReader uses the same index on keys(), so it
    // relies on both lists having the same order.
    const QStringList lines = m_ini.sectionValues(inReaders ? kReader : kWriter);
    for (int i = 0; i < lines.size(); ++i)
        if (valueOf(lines[i]).compare(identity, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void WorkgroupMarker::AddReader(const QString& identity)
{
    // The first free number: a count would overwrite a reader still there after an earlier one left.
    int n = 0;
    // Example: with Name_0 and Name_2 present after Name_1 left, n stops at 1 and the new reader
    // takes Name_1.
    while (m_ini.valueExists(kReader, kReaderKey.arg(n)))
        ++n;
    (void)m_ini.writeString(kReader, kReaderKey.arg(n), identity);
}

bool WorkgroupMarker::RemoveReader(const QString& identity)
{
    const int index = FindOwnEntry(identity, true);
    if (index < 0)
        return false;
    (void)m_ini.deleteKey(kReader, m_ini.keys(kReader).at(index));
    return true;
}

QString WorkgroupMarker::MessagesFor(const QString& identity) const { return m_ini.readString(kMessages, identity); }

bool WorkgroupMarker::HasMessagesFor(const QString& identity) const { return m_ini.valueExists(kMessages, identity); }

void WorkgroupMarker::AddMessage(const QString& identity, const QString& text)
{
    QString message = text;
    message.replace('\r', ' ').replace('\n', ' ');
    // Example: waiting "hi" plus a new "back soon" is stored as "hi;back soon". With nothing
    // waiting, the message stands alone.
    const QString waiting = MessagesFor(identity);
    (void)m_ini.writeString(kMessages, identity, waiting.isEmpty() ? message : waiting + ";" + message);
}

void WorkgroupMarker::RemoveMessages(const QString& identity) { (void)m_ini.deleteKey(kMessages, identity); }

} // namespace vmq
