#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <QStringDecoder>

#include <sys/stat.h>

#include <cerrno>

namespace vmq {

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString unquoted(const QString& value)
{
    if (value.size() >= 2) {
        QChar f = value.front();
        if ((f == '"' || f == '\'') && value.back() == f)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniFile::IniFile(const QString& path)
    : m_path(path)
{
    // A file that cannot be read starts empty; reload() tells a caller who asks.
    (void)reload();
}

bool IniFile::reload()
{
    m_lines.clear();
    std::string bytes;
    std::string error;
    if (!AtomicFile::read(m_path.toStdString(), bytes, &error)) {
        struct stat st;
        bool missing = ::stat(m_path.toStdString().c_str(), &st) != 0 && errno == ENOENT;
        return missing;
    }
    fromBytes(bytes);
    return true;
}

void IniFile::fromBytes(const std::string& input)
{
    m_lines.clear();
    std::string bytes = input;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    // Exactly one mark is dropped: QString::fromUtf8 would drop a second one of the text.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QStringList rows = text.split('\n');
    if (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();
    for (QString row : rows) {
        if (row.endsWith('\r'))
            row.chop(1);
        Line line;
        line.raw = row;
        const QString t = row.trimmed();
        if (t.startsWith('[')) {
            int close = t.indexOf(']');
            line.kind = Line::Header;
            line.section = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        } else if (!t.startsWith(';')) {
            int eq = t.indexOf('=');
            if (eq > 0) {
                line.kind = Line::Key;
                line.key = t.left(eq).trimmed();
                line.value = t.mid(eq + 1).trimmed();
            }
        }
        m_lines.push_back(line);
    }
}

std::string IniFile::toBytes() const
{
    QString out;
    // The reader drops one byte-order mark at the start of the file: a text that itself begins
    // with U+FEFF gets a mark in front, so it is still there at the next read.
    if (!m_lines.isEmpty() && m_lines.front().raw.startsWith(QChar(0xFEFF)))
        out += QChar(0xFEFF);
    for (const Line& l : m_lines) {
        out += l.raw;
        out += "\r\n";
    }
    return out.toUtf8().toStdString();
}

void IniFile::setPrivate(bool on)
{
    m_private = on;
    if (on)
        (void)::chmod(m_path.toStdString().c_str(), 0600);
}

bool IniFile::save(QString* error)
{
    std::string err;
    const std::string path = m_path.toStdString();
    // The replacement keeps the old file's mode, so a private file is narrowed before it is written.
    if (m_private)
        (void)::chmod(path.c_str(), 0600);
    if (!AtomicFile::write(path, toBytes(), &err, m_private ? 0600 : 0644)) {
        m_lastError = QString::fromStdString(err);
        if (error)
            *error = m_lastError;
        return false;
    }
    m_lastError.clear();
    return true;
}

bool IniFile::changed() { return m_autoSave ? save() : true; }

int IniFile::findSection(const QString& section) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Header && sameName(m_lines[i].section, section))
            return i;
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Header)
        ++i;
    return i;
}

int IniFile::findKey(int header, const QString& key) const
{
    if (header < 0)
        return -1;
    int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key && sameName(m_lines[i].key, key))
            return i;
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    int k = findKey(findSection(section), key);
    return k < 0 ? defaultValue : unquoted(m_lines[k].value);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    QString v = readString(section, key).trimmed();
    if (v.isEmpty())
        return defaultValue;
    bool ok = false;
    int result;
    if (v.startsWith("0x", Qt::CaseInsensitive))
        result = v.mid(2).toInt(&ok, 16);
    else if (v.startsWith('$'))
        result = v.mid(1).toInt(&ok, 16);
    else
        result = v.toInt(&ok, 10);
    return ok ? result : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    QString v = readString(section, key).trimmed();
    if (sameName(v, "true"))
        return true;
    if (sameName(v, "false"))
        return false;
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Line line;
    line.kind = Line::Key;
    // A line break in a value would start a line of its own (a forged key or section).
    line.value = QString(value).replace('\r', ' ').replace('\n', ' ').trimmed();
    int header = findSection(section);
    if (header < 0) {
        Line h;
        h.kind = Line::Header;
        h.section = section.trimmed();
        h.raw = "[" + h.section + "]";
        m_lines.push_back(h);
        header = m_lines.size() - 1;
    }
    int k = findKey(header, key);
    if (k >= 0) {
        line.key = m_lines[k].key;
        line.raw = line.key + "=" + line.value;
        m_lines[k] = line;
    } else {
        line.key = key.trimmed();
        line.raw = line.key + "=" + line.value;
        // After the section's last non-blank line, so the blank line before the next section stays.
        int at = sectionEnd(header);
        while (at - 1 > header && m_lines[at - 1].raw.trimmed().isEmpty())
            --at;
        m_lines.insert(at, line);
    }
    return changed();
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? "1" : "0");
}

bool IniFile::sectionExists(const QString& section) const { return findSection(section) >= 0; }

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findKey(findSection(section), key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line& l : m_lines)
        if (l.kind == Line::Header) {
            bool seen = false;
            for (const QString& s : out)
                seen = seen || sameName(s, l.section);
            if (!seen)
                out << l.section;
        }
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    int header = findSection(section);
    if (header < 0)
        return out;
    for (int i = header + 1; i < sectionEnd(header); ++i)
        if (m_lines[i].kind == Line::Key)
            out << m_lines[i].key;
    return out;
}

QStringList IniFile::sectionValues(const QString& section) const
{
    QStringList out;
    int header = findSection(section);
    if (header < 0)
        return out;
    for (int i = header + 1; i < sectionEnd(header); ++i)
        if (m_lines[i].kind == Line::Key)
            out << m_lines[i].key + "=" + unquoted(m_lines[i].value);
    return out;
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    int k = findKey(findSection(section), key);
    if (k < 0)
        return true;
    m_lines.remove(k);
    return changed();
}

bool IniFile::eraseSection(const QString& section)
{
    bool any = false;
    for (int header = findSection(section); header >= 0; header = findSection(section)) {
        m_lines.remove(header, sectionEnd(header) - header);
        any = true;
    }
    return any ? changed() : true;
}

} // namespace vmq
