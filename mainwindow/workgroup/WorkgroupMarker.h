#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>

namespace vmq {

// The marker beside a drive file that several users reach: who has it open for writing
// ("Writer"/"Name"), who for reading ("Reader"/"Name_<n>") and the messages waiting for each
// user ("Messages"/<identity>, joined by ";"). INI text with CR LF lines, so peers on Windows
// read ours and we theirs. The marker lies in a folder others write to: it is replaced as a
// whole (a temporary file renamed), and a symbolic link in its place is replaced, never followed.
class WorkgroupMarker {
public:
    // The drive file with its extension replaced by ".vmn" (appended when it has none); empty
    // for a drive file that itself ends in ".vmn", whose marker would be the drive.
    static QString PathFor(const QString& driveFile);

    explicit WorkgroupMarker(const QString& driveFile);

    const QString& Path() const { return m_path; }
    // Reads the marker; a missing one (or a link in its place) is empty. False when the marker
    // exists but cannot be read, or the drive file has no marker path.
    bool Load();
    bool Exists() const { return m_exists; }
    bool Save(QString* error = nullptr);

    QString Writer() const;
    void SetWriter(const QString& identity);
    // Drops "Writer"/"Name" when it holds the identity; true when it did.
    bool RemoveWriter(const QString& identity);
    QStringList Readers() const;
    // The identity's position among the values of "Reader" or of "Writer" (any case); -1: none.
    int FindOwnEntry(const QString& identity, bool inReaders) const;
    // Adds the identity under the first "Name_<n>" (n from 0) that no reader holds.
    void AddReader(const QString& identity);
    bool RemoveReader(const QString& identity);

    QString MessagesFor(const QString& identity) const;
    bool HasMessagesFor(const QString& identity) const;
    // Appends one message for the identity; line breaks in it become blanks, so a message stays
    // one entry.
    void AddMessage(const QString& identity, const QString& text);
    void RemoveMessages(const QString& identity);

private:
    QString m_path;
    IniFile m_ini { QString() };
    bool m_exists = false;
};

} // namespace vmq
