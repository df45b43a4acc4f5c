#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <string>

namespace vmq {

// An INI file with the Windows profile rules: section and key names compare case-insensitively,
// the first matching section and the first matching key win, the file's lines keep their order
// (comments and unknown lines included), blanks around names and values are dropped, one pair of
// quotes around a value is removed, and lines are written with CR LF. A missing file reads as
// empty. The text is UTF-8 on disk. Changes are written at once unless auto-save is off; every
// save replaces the whole file through a temporary file.
class IniFile {
public:
    explicit IniFile(const QString& path);

    const QString& path() const { return m_path; }
    // Reads the file again, dropping unsaved changes; false only when it exists but can't be read.
    [[nodiscard]] bool reload();
    [[nodiscard]] bool save(QString* error = nullptr);
    void setAutoSave(bool on) { m_autoSave = on; }
    // A file that holds secrets: readable by its owner only (0600) from now on, the existing file
    // at once and every save after.
    void setPrivate(bool on);
    bool isPrivate() const { return m_private; }
    // The outcome of the last write (auto-save), empty when it went well.
    const QString& lastError() const { return m_lastError; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Non-zero integers are true, as the profile functions read them; "true"/"false" too.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    [[nodiscard]] bool writeString(const QString& section, const QString& key, const QString& value);
    [[nodiscard]] bool writeInteger(const QString& section, const QString& key, int value);
    [[nodiscard]] bool writeBool(const QString& section, const QString& key, bool value); // "1" or "0"

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;               // in file order, first section
    QStringList sectionValues(const QString& section) const;      // "key=value" lines
    [[nodiscard]] bool deleteKey(const QString& section, const QString& key);   // the first match
    [[nodiscard]] bool eraseSection(const QString& section);                    // every section of that name

    // The text as it would be written (CR LF lines).
    std::string toBytes() const;
    void fromBytes(const std::string& bytes);

private:
    struct Line {
        QString raw;       // as read, for lines that are not key lines
        QString section;   // header lines: the section name
        QString key;       // key lines: the key name
        QString value;     // key lines: the value as written (quotes kept)
        enum Kind { Other, Header, Key } kind = Other;
    };
    int findSection(const QString& section) const;        // index of the header line or -1
    int sectionEnd(int header) const;                     // index after the last line of the section
    int findKey(int header, const QString& key) const;    // index of the key line or -1
    [[nodiscard]] bool changed();

    QString m_path;
    QVector<Line> m_lines;
    bool m_autoSave = true;
    bool m_private = false;
    QString m_lastError;
};

} // namespace vmq
