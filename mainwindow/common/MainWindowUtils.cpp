/*
 * Small platform routines for the main window that answer Windows-style questions with Linux
 * means. Drive letters map to mount points, user and host come from the password database and Qt,
 * the workgroup from Samba's configuration, and elevation from the effective user id and pkexec.
 * The tab and memo helpers accept null widgets and then do nothing.
 */
#include "mainwindow/common/MainWindowUtils.h"
#include "platform/ProgramLookup.h"

#include "core/ElevatedRestart.h"

#include "core/DiskInfo.h"
#include "platform/DriveLetters.h"
#include "platform/RegistryHive.h"

#include <QCoreApplication>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTabBar>
#include <QTextCursor>
#include <QTextEdit>

#include <pwd.h>
#include <unistd.h>

namespace vmq {

bool FileOnAvailableDrive(const std::string& path)
{
    const char letter = DriveLetters::letterOfPath(path);
    // A path without a letter from A to Z is never on an available drive.
    if (letter < 'A' || letter > 'Z')
        return false;
    int64_t total = -1, freeBytes = -1;
    // A total of -1 counts as no medium, even when diskSpace reports success.
    if (!DriveLetters::diskSpace(letter, &total, &freeBytes) || total == -1)
        return false;
    return QFileInfo::exists(QString::fromStdString(DriveLetters::nativePath(path)));
}

bool IsCtrlKeyDown()
{
    return QApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

std::string VolumeLabelOfLetter(char letter)
{
    TDiskInfo info;
    info.SelectDisk(letter);
    // SelectDisk may settle on another drive; the label counts only when the selected drive is the
    // letter asked for, compared in upper case, so 'c' matches 'C'.
    return info.Disk() == static_cast<char>(std::toupper(static_cast<unsigned char>(letter))) ? info.VolumeLabel()
                                                                                                : std::string();
}

void ScrollMemoToTop(QTextEdit* memo)
{
    if (!memo)
        return;
    memo->moveCursor(QTextCursor::Start);
    memo->ensureCursorVisible();
}

QString UserName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    // Empty when the user id has no entry; the name is decoded in the local 8-bit encoding.
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString ComputerName()
{
    return QSysInfo::machineHostName();
}

bool CurrentUserAndDomain(QString& user, QString& domain)
{
    // A local account's domain is the computer itself.
    user = UserName();
    domain = ComputerName();
    // Both outputs are assigned even when the result is false.
    return !user.isEmpty() && !domain.isEmpty();
}

QString WorkgroupName()
{
    // The LAN group is Samba's workgroup; no Samba configuration, no group.
    QFile config("/etc/samba/smb.conf");
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGlobal = false;
    // Captures the value after "=" without the spaces around it; the key matches in any case.
    static const QRegularExpression workgroup("^\\s*workgroup\\s*=\\s*(.*?)\\s*$", QRegularExpression::CaseInsensitiveOption);
    while (!config.atEnd()) {
        const QString line = QString::fromUtf8(config.readLine()).trimmed();
        if (line.startsWith('[')) {
            // Each section header decides whether the lines after it count; only [global] does, in
            // any case.
            inGlobal = line.compare("[global]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const auto match = workgroup.match(line);
        // The first workgroup line inside a [global] section is returned; any later ones are never
        // read.
        if (inGlobal && match.hasMatch())
            return match.captured(1);
    }
    return {};
}

bool IsMajorVersionAbove5()
{
    return true;
}

bool IsProcessElevated()
{
    return ::geteuid() == 0;
}

qint64 ShellExecuteElevated(const QString& name, const QString& parameters, bool elevate)
{
    // A bare name is a program along PATH, never a file of the current folder.
    const QString file = name.contains('/') ? name : FindProgram(name);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return 0;
    // Parameters are split like a command line and passed as an argument list, not through a
    // shell.
    QStringList arguments = QProcess::splitCommand(parameters);
    QString program = file;
    // A process already running as root starts the program directly, without pkexec.
    if (elevate && ::geteuid() != 0) {
        const QString pkexec = FindProgram(QStringLiteral("pkexec"));
        if (pkexec.isEmpty())
            return 0;
        arguments = ElevatedRestart::PkexecArguments(file, arguments);
        program = pkexec;
    }
    qint64 pid = 0;
    // The working folder is the program's own folder; pid stays 0 unless the start succeeds.
    if (!QProcess::startDetached(program, arguments, QFileInfo(file).absolutePath(), &pid))
        return 0;
    return pid;
}

bool IsClearPageFileAtShutdownSet()
{
    uint32_t value = 0;
    // A failed read counts as not set; any nonzero value counts as set.
    return Registry::readDword(RegistryRoot::LocalMachine,
               "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management", "ClearPageFileAtShutdown",
               &value)
        && value != 0;
}

void SetTabCaption(QTabBar* tabSet, int index, const QString& caption)
{
    if (!tabSet)
        return;
    // An empty tab bar gets the caption as its first tab, whatever index was asked for; an index
    // out of range on a bar with tabs changes nothing.
    if (tabSet->count() == 0)
        tabSet->addTab(caption);
    else if (index >= 0 && index < tabSet->count())
        tabSet->setTabText(index, caption);
}

int TabIndexByCaption(const QTabBar* tabSet, const QString& caption)
{
    if (!tabSet)
        return -1;
    for (int i = 0; i < tabSet->count(); ++i) {
        // Case-insensitive; the first match wins, and -1 means no tab has that caption.
        if (tabSet->tabText(i).compare(caption, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ProgramFileVersion()
{
    return QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("8.0.0")
                                                            : QCoreApplication::applicationVersion();
}

} // namespace vmq
