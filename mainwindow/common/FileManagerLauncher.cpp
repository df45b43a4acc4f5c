/*
 * Builds and starts the command that shows a folder in a file manager. OpenFolder and OpenLetter
 * resolve a folder or a drive letter's mount point, and CommandFor picks the configured program or
 * falls back to xdg-open. start hands the command to the test starter when one is set, else to
 * StartWatched with the failure callback. The two text helpers give the messages for when nothing
 * could be shown.
 */
#include "mainwindow/common/FileManagerLauncher.h"
#include "platform/ProgramLookup.h"

#include "platform/DriveLetters.h"
#include "platform/WatchedStart.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace vmq {

FileManagerLauncher::FileManagerLauncher(QString alternativeProgram, QString parameters)
    : m_program(std::move(alternativeProgram))
    , m_parameters(std::move(parameters))
{
}

FileManagerLauncher::Command FileManagerLauncher::CommandFor(const QString& folder) const
{
    Command c;
    // A bare name is a program along PATH, never a file of the current folder.
    const QString program = m_program.contains('/') ? m_program : FindProgram(m_program);
    // A name that is not found along PATH, or a path that is not a regular file, falls back to
    // xdg-open below.
    if (!program.isEmpty() && QFileInfo(program).isFile()) {
        c.program = program;
        static const QRegularExpression placeholder("%lw%", QRegularExpression::CaseInsensitiveOption);
        // The text is split before the folder is put in, so a folder with spaces stays one
        // argument: "--new %lw%" with "/mnt/a b" gives "--new" and "/mnt/a b".
        const QStringList parts = QProcess::splitCommand(m_parameters.isEmpty() ? QString("%lw%") : m_parameters);
        for (QString part : parts)
            c.arguments << part.replace(placeholder, folder);
        return c;
    }
    c.program = "xdg-open";
    c.arguments << folder;
    return c;
}

bool FileManagerLauncher::OpenFolder(const QString& input) const
{
    QString folder = input;
    // Trailing slashes are removed but a lone "/" is kept, so "/data//" becomes "/data" and the
    // root stays valid.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return start(CommandFor(folder));
}

bool FileManagerLauncher::OpenLetter(char letter) const
{
    const QString mountPoint = QString::fromStdString(DriveLetters::mountPoint(letter));
    // An empty mount point means the letter is not mounted, so nothing is started.
    if (mountPoint.isEmpty())
        return false;
    return start(CommandFor(mountPoint));
}

QString FileManagerLauncher::NotStartedText(char letter)
{
    const QString mountPoint = QString::fromStdString(DriveLetters::mountPoint(letter));
    QString text = "Kann Explorer nicht finden!";
    if (!mountPoint.isEmpty())
        text += "\r\n\r\nDas Laufwerk ist eingehängt unter: " + mountPoint;
    return text;
}

QString FileManagerLauncher::FolderNotShownText(const QString& folder)
{
    return "Kann Explorer nicht finden!\r\n\r\nÖffnen Sie den Ordner selbst: " + folder;
}

bool FileManagerLauncher::start(const Command& command) const
{
    // A test starter replaces StartWatched entirely, so m_whenFailed is not called then.
    return m_starter ? m_starter(command) : Start(command, m_whenFailed);
}

bool FileManagerLauncher::Start(const Command& command, std::function<void()> whenFailed)
{
    return StartWatched(command.program, command.arguments, std::move(whenFailed));
}

} // namespace vmq
