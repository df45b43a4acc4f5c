/*
 * Maps a drive letter to its VMQ rule folder, and converts paths between letter form and native
 * form through DriveLetters. Paths are built in letter form and turned native only when a file is
 * touched. When NativeForm gives no path, the folder and every rule file path are empty and
 * EnsureFolder fails. Writes go through AtomicFile after the folder is created, and the folder is
 * then flagged hidden and system on NTFS.
 */
#include "mainwindow/drivetools/DriveRuleFiles.h"

#include "platform/AtomicFile.h"
#include "platform/DriveLetters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cstdint>

namespace vmq {

namespace {

constexpr long kFuseSuperMagic = 0x65735546;
constexpr long kNtfsSuperMagic = 0x5346544e;
// Windows' FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM.
constexpr uint32_t kHiddenSystem = 0x2 | 0x4;

} // namespace

// An empty root leaves the letter 0.
DriveRuleFiles::DriveRuleFiles(const std::string& root)
    : m_letter(root.empty() ? 0 : DriveLetters::normalisedLetter(root[0]))
{
}

QString DriveRuleFiles::Root() const { return QString(QChar(m_letter)) + ":\\"; }

QString DriveRuleFiles::Folder() const { return NativeForm(Root() + "VMQ"); }

QString DriveRuleFiles::RuleFile(const char* name) const
{
    const QString folder = Folder();
    return folder.isEmpty() ? QString() : folder + "/" + name;
}
QString DriveRuleFiles::AutostartFile() const { return RuleFile("vmqstart.ini"); }
QString DriveRuleFiles::DetourFile() const { return RuleFile("detour.ini"); }
QString DriveRuleFiles::ProcessesFile() const { return RuleFile("processes.ini"); }

bool DriveRuleFiles::EnsureFolder() const
{
    const QString folder = Folder();
    return !folder.isEmpty() && QDir().mkpath(folder);
}

bool DriveRuleFiles::IsNtfs(const QString& nativePath)
{
    struct statfs st {};
    if (::statfs(QFile::encodeName(nativePath).constData(), &st) != 0)
        return false;
    // A kernel NTFS mount is recognised from the filesystem type alone.
    if (static_cast<long>(st.f_type) == kNtfsSuperMagic)
        return true;
    // ntfs-3g runs over FUSE; only it answers for its attribute name.
    if (static_cast<long>(st.f_type) != kFuseSuperMagic)
        return false;
    uint32_t attributes = 0;
    // The FUSE mount counts as NTFS only when the attribute read returns exactly four bytes.
    return ::getxattr(QFile::encodeName(nativePath).constData(), "system.ntfs_attrib_be", &attributes,
               sizeof(attributes))
        == sizeof(attributes);
}

void DriveRuleFiles::MarkFolder() const
{
    const QByteArray folder = QFile::encodeName(Folder());
    if (folder.isEmpty() || !IsNtfs(Folder()))
        return;
    unsigned char be[4] = {};
    if (::getxattr(folder.constData(), "system.ntfs_attrib_be", be, sizeof(be)) != sizeof(be))
        return;
    // The attribute is a big-endian 32-bit word. It is decoded, the two flags are ORed in, and it
    // is written back byte by byte, so the other attribute bits stay as they were.
    uint32_t attributes = (uint32_t(be[0]) << 24) | (uint32_t(be[1]) << 16) | (uint32_t(be[2]) << 8) | be[3];
    attributes |= kHiddenSystem;
    be[0] = uint8_t(attributes >> 24);
    be[1] = uint8_t(attributes >> 16);
    be[2] = uint8_t(attributes >> 8);
    be[3] = uint8_t(attributes);
    // Failing to mark is harmless: the folder only stays visible.
    (void)::setxattr(folder.constData(), "system.ntfs_attrib_be", be, sizeof(be), 0);
}

bool DriveRuleFiles::ReadFirstLine(const QString& file, QString* line)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (all.isEmpty())
        return false;
    // Keeps everything up to the first newline and drops a trailing carriage return:
    // "C:\Daten\r\nmore" gives "C:\Daten".
    QByteArray first = all.left(all.indexOf('\n') < 0 ? all.size() : all.indexOf('\n'));
    if (first.endsWith('\r'))
        first.chop(1);
    *line = QString::fromUtf8(first);
    return true;
}

bool DriveRuleFiles::WriteRuleLine(const QString& file, const QString& line, std::string* error) const
{
    if (!EnsureFolder()) {
        if (error)
            *error = "cannot make the folder " + QFile::encodeName(Folder()).toStdString();
        return false;
    }
    // Each rule file holds a single line ended with CRLF.
    const QByteArray bytes = line.toUtf8() + "\r\n";
    const bool written = AtomicFile::write(QFile::encodeName(file).toStdString(),
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
    // Runs whether or not the write succeeded, since the folder already exists.
    MarkFolder();
    return written;
}

QString DriveRuleFiles::AutostartLineFor(const QString& letterPath) const
{
    // On drive G, "G:\tools\start.exe" becomes "local:\tools\start.exe": only the letter is
    // replaced, and the colon is kept.
    if (!letterPath.isEmpty() && letterPath.at(0).toUpper() == QChar(m_letter))
        return "local" + letterPath.mid(1);
    return letterPath;
}

QString DriveRuleFiles::ResolveAutostartLine(const QString& line) const
{
    // Cuts the five characters of "local", so "local:\x.exe" on drive G gives "G:\x.exe".
    if (line.startsWith("local", Qt::CaseInsensitive))
        return QString(QChar(m_letter)) + line.mid(5);
    return line;
}

QString DriveRuleFiles::RedirectionTarget(const QString& source) const
{
    // Swaps only the first character; the source is expected in letter form.
    return QString(QChar(m_letter)) + source.mid(1);
}

QString DriveRuleFiles::LetterForm(const QString& nativePath)
{
    if (nativePath.size() >= 2 && nativePath.at(1) == ':')
        return nativePath;
    const std::string native = QDir::cleanPath(nativePath).toStdString();
    const char letter = DriveLetters::letterOfPath(native);
    if (!letter)
        return nativePath;
    const std::string mount = DriveLetters::mountPoint(letter);
    // The mount point prefix is cut off: a file /media/g/dir/x under mount /media/g leaves /dir/x,
    // which becomes "\dir\x". Under mount "/" the whole path is kept.
    std::string rest = mount == "/" ? native : native.substr(std::min(mount.size(), native.size()));
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    // Guarantees the root backslash, so a path equal to its mount point gives "G:\".
    if (rest.empty() || rest[0] != '\\')
        rest.insert(rest.begin(), '\\');
    return QString(QChar(letter)) + ":" + QString::fromStdString(rest);
}

QString DriveRuleFiles::NativeForm(const QString& letterPath)
{
    return QString::fromStdString(DriveLetters::nativePath(letterPath.toStdString()));
}

} // namespace vmq
