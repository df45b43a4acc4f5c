/*
 * Turns a folder or a drive letter into a file-manager command and starts it detached. CommandFor
 * uses the configured program when it names an existing file and fills in its parameters;
 * otherwise it falls back to xdg-open. OpenFolder and OpenLetter check their input first and then
 * pass the command to the starter, which is StartDetached unless replaced.
 */
#include "mainwindow/frame/FileManagerLauncher.h"

#include "platform/DriveLetters.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vmq {

FileManagerLauncher::FileManagerLauncher(QString alternativeProgram, QString parameters)
    : m_program(std::move(alternativeProgram))
    , m_parameters(std::move(parameters))
    , m_starter(&FileManagerLauncher::StartDetached)
{
}

FileManagerLauncher::Command FileManagerLauncher::CommandFor(const QString& folder) const
{
    Command c;
    // A configured program that is not an existing file falls through to xdg-open. With parameters
    // "--select %LW%" and folder "/media/e", the arguments become "--select" and "/media/e". Empty
    // parameters give just the folder.
    if (!m_program.isEmpty() && QFileInfo(m_program).isFile()) {
        c.program = m_program;
        static const QRegularExpression placeholder("%lw%", QRegularExpression::CaseInsensitiveOption);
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
    // Trailing slashes are dropped but a lone "/" is kept, so "/mnt/a//" becomes "/mnt/a".
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return m_starter(CommandFor(folder));
}

bool FileManagerLauncher::OpenLetter(char letter) const
{
    const QString mountPoint = QString::fromStdString(DriveLetters::mountPoint(letter));
    if (mountPoint.isEmpty())
        return false;
    return m_starter(CommandFor(mountPoint));
}

QString FileManagerLauncher::NotStartedText(char letter)
{
    const QString mountPoint = QString::fromStdString(DriveLetters::mountPoint(letter));
    QString text = "Kann Explorer nicht finden!";
    if (!mountPoint.isEmpty())
        text += "\r\n\r\nDas Laufwerk ist eingehängt unter: " + mountPoint;
    return text;
}

bool FileManagerLauncher::StartDetached(const Command& command)
{
    QString program = command.program;
    // A bare name is looked up on the search path. A name that cannot be resolved returns false
    // instead of starting anything.
    if (!program.contains('/'))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, command.arguments);
}

} // namespace vmq
