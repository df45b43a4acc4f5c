/*
 * Keeps a registry hive stored as REGEDIT4 text and edits it in memory as an ordered list of keys.
 * Each key is a backslash path below the root with its ordered values, and key paths and value
 * names compare without regard to case. load reads the file and fromText parses it line by line
 * into that list; toText and save write the whole list back. The static Registry functions each
 * open a fresh hive for a root: reads load it without locking, while writes go through change,
 * which holds a lock file across load, edit and save. Parent keys are not stored on their own; a
 * key exists when it or a key below it is stored.
 */
#include "platform/RegistryHive.h"

#include "platform/AtomicFile.h"
#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace vmq {

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// hex(2) and hex(7) data: the text's bytes in the 8-bit code page (UTF-8), each text ended by a
// zero byte, a multi-string by one more.
QString hexBytes(const QByteArray& bytes)
{
    // Each byte becomes two lowercase hex digits, joined by commas: textBytes("ab") gives
    // "61,62,00".
    QStringList parts;
    for (char c : bytes)
        parts << QString("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0'));
    return parts.join(',');
}

// Empty or blank text gives no bytes and succeeds; parts may carry blanks, as in "61, 62", and a
// part over ff or one that is not a hex number fails the whole text.
bool parseHexBytes(const QString& text, QByteArray* bytes)
{
    bytes->clear();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    for (const QString& part : trimmed.split(',')) {
        bool ok = false;
        const uint v = part.trimmed().toUInt(&ok, 16);
        if (!ok || v > 0xFF)
            return false;
        bytes->append(static_cast<char>(v));
    }
    return true;
}

QByteArray textBytes(const QString& text) { return text.toUtf8() + QByteArray(1, '\0'); }

// Each entry ends in a zero byte and one more closes the list: "a", "b" gives 61 00 62 00 00.
QByteArray multiStringBytes(const QStringList& list)
{
    QByteArray bytes;
    for (const QString& s : list)
        bytes += textBytes(s);
    return bytes + QByteArray(1, '\0');
}

QStringList multiStringFromBytes(const QByteArray& bytes)
{
    QStringList list;
    // Splitting 61 00 62 00 00 at the zeros gives "a", "b", "", "", and the trailing empty pieces
    // are dropped, which leaves "a", "b".
    for (const QByteArray& piece : bytes.split('\0'))
        list << QString::fromUtf8(piece);
    while (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

QString textFromBytes(const QByteArray& bytes)
{
    // The text stops at the first zero byte; without one the whole data is taken.
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

// A backslash or quote gets a backslash before it, and line breaks become \n and \r, so a value's
// text never spans lines: a"b becomes a\"b.
QString escaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out;
}

// Reads a quoted text from position `i` (at the opening quote); returns false when unterminated.
bool readQuoted(const QString& line, int& i, QString& out)
{
    out.clear();
    // Steps over the opening quote; on success i ends just past the closing one.
    ++i;
    while (i < line.size()) {
        QChar c = line[i];
        // A backslash before n or r gives a line break, and before any other character gives that
        // character itself; a backslash as the last character is kept and leaves the text
        // unterminated.
        if (c == '\\' && i + 1 < line.size()) {
            QChar n = line[i + 1];
            out += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
            i += 2;
            continue;
        }
        if (c == '"') {
            ++i;
            return true;
        }
        out += c;
        ++i;
    }
    return false;
}

} // namespace

RegistryHive::RegistryHive(RegistryRoot root)
    : m_path(hivePath(root))
    , m_rootName(rootName(root))
{
}

RegistryHive::RegistryHive(const QString& path, const QString& rootName)
    : m_path(path)
    , m_rootName(rootName)
{
}

QString RegistryHive::hivePath(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::LocalMachine:
        return QString::fromStdString(SystemRoot::hklmHivePath());
    case RegistryRoot::CurrentUser:
        return QString::fromStdString(SystemRoot::hkcuHivePath());
    case RegistryRoot::ClassesRoot:
        return QString::fromStdString(SystemRoot::hkcrHivePath());
    }
    // A value outside the three roots gives an empty path.
    return QString();
}

QString RegistryHive::rootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return QString();
}

QString RegistryHive::normalised(const QString& key)
{
    // Empty parts are dropped, so "\Software\\Foo\" becomes "Software\Foo" and "\" becomes the
    // root's empty path.
    QStringList parts = key.split('\\', Qt::SkipEmptyParts);
    return parts.join('\\');
}

bool RegistryHive::load(QString* error)
{
    // The keys are cleared first, so a failed load leaves the hive empty.
    m_keys.clear();
    std::string bytes, err;
    if (!AtomicFile::read(m_path.toStdString(), bytes, &err)) {
        struct stat st;
        // A missing file is an empty hive and succeeds; any other read failure is reported.
        if (::stat(m_path.toStdString().c_str(), &st) != 0 && errno == ENOENT)
            return true;
        if (error)
            *error = QString::fromStdString(err);
        return false;
    }
    return fromText(bytes, error);
}

bool RegistryHive::save(QString* error) const
{
    std::string folder = m_path.toStdString();
    size_t slash = folder.find_last_of('/');
    // A folder that cannot be made fails the write below, which says why.
    if (slash != std::string::npos && slash > 0)
        (void)SystemRoot::ensureFolder(folder.substr(0, slash));
    std::string err;
    if (!AtomicFile::write(m_path.toStdString(), toText(), &err)) {
        if (error)
            *error = QString::fromStdString(err);
        return false;
    }
    return true;
}

std::string RegistryHive::toText() const
{
    // The text starts with the header line, each key follows a blank line, each line ends in CR
    // LF, and one more empty line closes the file.
    QString out = "REGEDIT4\r\n";
    for (const Key& k : m_keys) {
        // The root's own key, with an empty path, is written as the bare root name.
        out += "\r\n[" + m_rootName + (k.path.isEmpty() ? "" : "\\" + k.path) + "]\r\n";
        for (const Value& v : k.values) {
            // An empty name is the key's default value, written as "@".
            out += v.name.isEmpty() ? QString("@") : "\"" + escaped(v.name) + "\"";
            out += '=';
            // Dwords take eight hex digits, so 42 is written as dword:0000002a; Other values are
            // written back exactly as read.
            if (v.type == Value::String)
                out += "\"" + escaped(v.text) + "\"";
            else if (v.type == Value::Dword)
                out += QString("dword:%1").arg(v.dword, 8, 16, QChar('0'));
            else if (v.type == Value::ExpandString)
                out += "hex(2):" + hexBytes(textBytes(v.text));
            else if (v.type == Value::MultiString)
                out += "hex(7):" + hexBytes(multiStringBytes(v.list));
            else
                out += v.text;
            // A line that ends in a backslash goes on in the next one; the blank after it keeps
            // the value's own last backslash, and the reader drops the blank again.
            if (v.type == Value::Other && v.text.endsWith('\\'))
                out += ' ';
            out += "\r\n";
        }
    }
    out += "\r\n";
    return out.toUtf8().toStdString();
}

bool RegistryHive::fromText(const std::string& input, QString* error)
{
    auto fail = [&](const QString& why) {
        m_keys.clear();
        if (error)
            *error = m_path + ": " + why;
        return false;
    };
    m_keys.clear();
    std::string bytes = input;
    // A UTF-8 byte order mark at the start is dropped.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    // Rows are split at LF; a CR before it is removed below, so CR LF and LF files read alike.
    QStringList rows = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).split('\n');
    // Lines that end in a backslash go on in the next line (long hex values).
    QStringList lines;
    QString pending;
    for (QString r : rows) {
        if (r.endsWith('\r'))
            r.chop(1);
        // A continued line takes the next row without its leading blanks.
        QString t = pending.isEmpty() ? r : pending + r.trimmed();
        // A key line that ends in a backslash is kept whole rather than joined with the next row.
        if (t.endsWith('\\') && !t.trimmed().startsWith('[') && !t.trimmed().endsWith("\"")) {
            t.chop(1);
            pending = t;
            continue;
        }
        pending.clear();
        lines << t;
    }
    // A file that ends in a continuation still keeps the text gathered so far.
    if (!pending.isEmpty())
        lines << pending;

    bool sawHeader = false;
    int current = -1;
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        // Blank and ";" lines may come before the header; the first other line must be one of the
        // two header forms.
        if (!sawHeader) {
            if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00")
                return fail("not a REGEDIT4 file");
            sawHeader = true;
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return fail(QString("line %1: unterminated key").arg(n + 1));
            QString name = line.mid(1, line.size() - 2);
            if (name.startsWith('-')) { // a deletion entry has nothing to keep
                current = -1;
                continue;
            }
            // Only the root's HKEY_ prefix is checked; the path after the first backslash is
            // stored, so "[HKEY_CURRENT_USER\A\\B]" is filed as "A\B".
            int cut = name.indexOf('\\');
            QString rootPart = cut < 0 ? name : name.left(cut);
            if (!rootPart.startsWith("HKEY_", Qt::CaseInsensitive))
                return fail(QString("line %1: key outside a root").arg(n + 1));
            QString path = normalised(cut < 0 ? QString() : name.mid(cut + 1));
            // A key named twice is one key, and the values of both sections go into it.
            keyFor(path);
            current = findKey(path);
            continue;
        }
        if (current < 0)
            return fail(QString("line %1: value outside a key").arg(n + 1));
        Value v;
        int i = 0;
        if (line.startsWith('@')) {
            i = 1;
        } else if (line.startsWith('"')) {
            if (!readQuoted(line, i, v.name))
                return fail(QString("line %1: unterminated name").arg(n + 1));
        } else {
            return fail(QString("line %1: not a value").arg(n + 1));
        }
        // Blanks may stand between the name and "=", as in "a" = dword:1.
        while (i < line.size() && line[i].isSpace())
            ++i;
        if (i >= line.size() || line[i] != '=')
            return fail(QString("line %1: no \"=\"").arg(n + 1));
        ++i;
        QString data = line.mid(i).trimmed();
        // "-" marks a value for deletion in REGEDIT files; here the value is simply not stored.
        if (data == "-")
            continue;
        if (data.startsWith('"')) {
            int j = 0;
            v.type = Value::String;
            if (!readQuoted(data, j, v.text))
                return fail(QString("line %1: unterminated text").arg(n + 1));
        } else if (data.startsWith("dword:", Qt::CaseInsensitive)) {
            bool ok = false;
            v.type = Value::Dword;
            // The digits are read as hex; more than eight digits, or none at all, fail as a bad
            // dword.
            v.dword = data.mid(6).toUInt(&ok, 16);
            if (!ok)
                return fail(QString("line %1: bad dword").arg(n + 1));
        } else {
            QByteArray bytes;
            const bool expand = data.startsWith("hex(2):", Qt::CaseInsensitive);
            const bool multi = data.startsWith("hex(7):", Qt::CaseInsensitive);
            // hex(2) and hex(7) become typed values only when their bytes parse; other hex forms
            // and bad bytes are kept as Other text.
            if ((expand || multi) && parseHexBytes(data.mid(7), &bytes)) {
                v.type = expand ? Value::ExpandString : Value::MultiString;
                if (expand)
                    v.text = textFromBytes(bytes);
                else
                    v.list = multiStringFromBytes(bytes);
            } else {
                v.type = Value::Other;
                v.text = data;
            }
        }
        // A name seen again in the same key replaces the earlier value in place, so the last one
        // wins.
        Key& k = m_keys[current];
        bool replaced = false;
        for (Value& old : k.values)
            if (sameName(old.name, v.name)) {
                old = v;
                replaced = true;
                break;
            }
        if (!replaced)
            k.values.push_back(v);
    }
    // With no header line, only a file of blank lines is accepted, as an empty hive; a file
    // holding only ";" lines fails.
    if (!sawHeader && !lines.join("").trimmed().isEmpty())
        return fail("not a REGEDIT4 file");
    return true;
}

// The path is normalised before comparing, so "\A\B\" and "a\b" find the same key.
int RegistryHive::findKey(const QString& key) const
{
    const QString k = normalised(key);
    for (int i = 0; i < m_keys.size(); ++i)
        if (sameName(m_keys[i].path, k))
            return i;
    return -1;
}

RegistryHive::Key& RegistryHive::keyFor(const QString& key)
{
    int i = findKey(key);
    if (i >= 0)
        return m_keys[i];
    // New keys go at the end, so keys are written in the order they were first made.
    m_keys.push_back(Key{normalised(key), {}});
    return m_keys.back();
}

// The empty path, the root, always exists; a path also exists when only a key below it is stored,
// as "A" does when "A\B" is stored.
bool RegistryHive::keyExists(const QString& key) const
{
    const QString k = normalised(key);
    if (k.isEmpty() || findKey(k) >= 0)
        return true;
    for (const Key& each : m_keys)
        if (each.path.startsWith(k + "\\", Qt::CaseInsensitive))
            return true;
    return false;
}

void RegistryHive::createKey(const QString& key) { keyFor(key); }

// The root cannot be deleted.
bool RegistryHive::deleteKey(const QString& key)
{
    const QString k = normalised(key);
    if (k.isEmpty() || !keyExists(k))
        return false;
    // Walking backwards keeps the indices still to visit valid after each removal; the key and
    // everything below it are removed.
    for (int i = m_keys.size() - 1; i >= 0; --i)
        if (sameName(m_keys[i].path, k) || m_keys[i].path.startsWith(k + "\\", Qt::CaseInsensitive))
            m_keys.remove(i);
    return true;
}

QStringList RegistryHive::subKeys(const QString& key) const
{
    const QString k = normalised(key);
    const QString prefix = k.isEmpty() ? QString() : k + "\\";
    QStringList out;
    for (const Key& each : m_keys) {
        if (!each.path.startsWith(prefix, Qt::CaseInsensitive) || each.path.size() == prefix.size())
            continue;
        // At the root, the root key's own empty path is not a child.
        if (prefix.isEmpty() && each.path.isEmpty())
            continue;
        // Only the first part below the key is named, once and case-insensitively: below "A", the
        // stored paths "A\B\C", "A\b" and "A\D" give "B" and "D".
        QString child = each.path.mid(prefix.size()).section('\\', 0, 0);
        bool seen = false;
        for (const QString& s : out)
            seen = seen || sameName(s, child);
        if (!seen)
            out << child;
    }
    return out;
}

QStringList RegistryHive::valueNames(const QString& key) const
{
    QStringList out;
    int i = findKey(key);
    if (i >= 0)
        for (const Value& v : m_keys[i].values)
            out << v.name;
    return out;
}

const RegistryHive::Value* RegistryHive::findValue(const QString& key, const QString& name) const
{
    int i = findKey(key);
    if (i < 0)
        return nullptr;
    for (const Value& v : m_keys[i].values)
        if (sameName(v.name, name))
            return &v;
    return nullptr;
}

RegistryHive::Value* RegistryHive::findValue(const QString& key, const QString& name)
{
    // Reuses the const search; the pointer refers into this non-const hive's own keys.
    return const_cast<Value*>(static_cast<const RegistryHive*>(this)->findValue(key, name));
}

bool RegistryHive::valueExists(const QString& key, const QString& name) const
{
    return findValue(key, name) != nullptr;
}

// An expand string also reads as a string, with its text as stored.
bool RegistryHive::readString(const QString& key, const QString& name, QString* value) const
{
    const Value* v = findValue(key, name);
    if (!v || (v->type != Value::String && v->type != Value::ExpandString))
        return false;
    if (value)
        *value = v->text;
    return true;
}

bool RegistryHive::readDword(const QString& key, const QString& name, uint32_t* value) const
{
    const Value* v = findValue(key, name);
    if (!v || v->type != Value::Dword)
        return false;
    if (value)
        *value = v->dword;
    return true;
}

bool RegistryHive::readExpandString(const QString& key, const QString& name, QString* value) const
{
    const Value* v = findValue(key, name);
    if (!v || v->type != Value::ExpandString)
        return false;
    if (value)
        *value = v->text;
    return true;
}

bool RegistryHive::readMultiString(const QString& key, const QString& name, QStringList* value) const
{
    const Value* v = findValue(key, name);
    if (!v || v->type != Value::MultiString)
        return false;
    if (value)
        *value = v->list;
    return true;
}

// An existing value of that name, in any case, is overwritten in place and keeps its position and
// its stored spelling: writing "PATH" over "Path" leaves the name "Path".
void RegistryHive::setValue(const QString& key, const Value& value)
{
    if (Value* old = findValue(key, value.name)) {
        QString spelling = old->name;
        *old = value;
        old->name = spelling;
        return;
    }
    // keyFor creates the key when it is missing.
    keyFor(key).values.push_back(value);
}

void RegistryHive::writeString(const QString& key, const QString& name, const QString& value)
{
    Value v;
    v.name = name;
    v.type = Value::String;
    v.text = value;
    setValue(key, v);
}

void RegistryHive::writeDword(const QString& key, const QString& name, uint32_t value)
{
    Value v;
    v.name = name;
    v.type = Value::Dword;
    v.dword = value;
    setValue(key, v);
}

void RegistryHive::writeExpandString(const QString& key, const QString& name, const QString& value)
{
    Value v;
    v.name = name;
    v.type = Value::ExpandString;
    v.text = value;
    setValue(key, v);
}

void RegistryHive::writeMultiString(const QString& key, const QString& name, const QStringList& value)
{
    Value v;
    v.name = name;
    v.type = Value::MultiString;
    v.list = value;
    setValue(key, v);
}

// Only the first value of that name is removed; fromText and setValue keep names unique within a
// key.
bool RegistryHive::deleteValue(const QString& key, const QString& name)
{
    int i = findKey(key);
    if (i < 0)
        return false;
    QVector<Value>& values = m_keys[i].values;
    for (int j = 0; j < values.size(); ++j)
        if (sameName(values[j].name, name)) {
            values.remove(j);
            return true;
        }
    return false;
}

namespace {

// Holds an exclusive lock on "<hive>.lock" while a hive is read, changed and written.
class HiveLock {
public:
    // The lock file sits beside the hive and is never removed; closing it in the destructor
    // releases the lock.
    explicit HiveLock(const QString& hive)
    {
        std::string path = hive.toStdString();
        size_t slash = path.find_last_of('/');
        // A folder that cannot be made fails the load and save under this lock.
        if (slash != std::string::npos && slash > 0)
            (void)SystemRoot::ensureFolder(path.substr(0, slash));
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // A wait that a signal interrupts is started again.
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

// The lock is taken before loading, so writers that use this lock file each read what the one
// before them saved.
bool change(RegistryRoot root, QString* error, const std::function<bool(RegistryHive&)>& edit)
{
    RegistryHive hive(root);
    HiveLock lock(hive.path());
    if (!hive.load(error))
        return false;
    // An edit that returns false leaves the file untouched and still counts as success.
    if (!edit(hive))
        return true; // nothing to write
    return hive.save(error);
}

// Each read loads the file anew and takes no lock.
RegistryHive loaded(RegistryRoot root)
{
    RegistryHive hive(root);
    // A hive that cannot be read holds nothing: every read from it finds no value.
    (void)hive.load();
    return hive;
}

} // namespace

// The callback gets the loaded hive; returning true has the change saved.
bool Registry::edit(RegistryRoot root, const std::function<bool(RegistryHive&)>& edit, QString* error)
{
    return change(root, error, edit);
}

bool Registry::readString(RegistryRoot root, const QString& key, const QString& name, QString* value)
{
    return loaded(root).readString(key, name, value);
}

bool Registry::readDword(RegistryRoot root, const QString& key, const QString& name, uint32_t* value)
{
    return loaded(root).readDword(key, name, value);
}

bool Registry::keyExists(RegistryRoot root, const QString& key) { return loaded(root).keyExists(key); }

bool Registry::valueExists(RegistryRoot root, const QString& key, const QString& name)
{
    return loaded(root).valueExists(key, name);
}

QStringList Registry::subKeys(RegistryRoot root, const QString& key) { return loaded(root).subKeys(key); }

bool Registry::writeString(RegistryRoot root, const QString& key, const QString& name, const QString& value,
                           QString* error)
{
    return change(root, error, [&](RegistryHive& h) {
        h.writeString(key, name, value);
        return true;
    });
}

bool Registry::writeDword(RegistryRoot root, const QString& key, const QString& name, uint32_t value, QString* error)
{
    return change(root, error, [&](RegistryHive& h) {
        h.writeDword(key, name, value);
        return true;
    });
}

bool Registry::readExpandString(RegistryRoot root, const QString& key, const QString& name, QString* value)
{
    return loaded(root).readExpandString(key, name, value);
}

bool Registry::readMultiString(RegistryRoot root, const QString& key, const QString& name, QStringList* value)
{
    return loaded(root).readMultiString(key, name, value);
}

bool Registry::writeExpandString(RegistryRoot root, const QString& key, const QString& name, const QString& value,
                                 QString* error)
{
    return change(root, error, [&](RegistryHive& h) {
        h.writeExpandString(key, name, value);
        return true;
    });
}

bool Registry::writeMultiString(RegistryRoot root, const QString& key, const QString& name, const QStringList& value,
                                QString* error)
{
    return change(root, error, [&](RegistryHive& h) {
        h.writeMultiString(key, name, value);
        return true;
    });
}

bool Registry::deleteValue(RegistryRoot root, const QString& key, const QString& name, QString* error)
{
    // The edit returns whether the value was there, so nothing is written when it was missing, and
    // the result is then false.
    bool existed = false;
    bool ok = change(root, error, [&](RegistryHive& h) { return existed = h.deleteValue(key, name); });
    return ok && existed;
}

bool Registry::deleteKey(RegistryRoot root, const QString& key, QString* error)
{
    bool existed = false;
    bool ok = change(root, error, [&](RegistryHive& h) { return existed = h.deleteKey(key); });
    return ok && existed;
}

// Creating a key that already exists still rewrites the file.
bool Registry::createKey(RegistryRoot root, const QString& key, QString* error)
{
    return change(root, error, [&](RegistryHive& h) {
        h.createKey(key);
        return true;
    });
}

} // namespace vmq
