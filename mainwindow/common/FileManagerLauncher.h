#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vmq {

// Opens a folder in a file manager: the desktop's own (xdg-open) or an alternative one chosen
// in the options, whose parameter text is split into arguments with "%lw%" (any case) standing
// for the folder. The program is started directly with its argument vector, never through a
// shell, so a folder name can't become a command. A program that starts but then ends
// unsuccessfully (xdg-open without a file manager ends with 3) did not show the folder either:
// that is reported later, through WhenFailed.
class FileManagerLauncher {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };
    using Starter = std::function<bool(const Command&)>;

    FileManagerLauncher(QString alternativeProgram, QString parameters);
    // Called on the event loop when a started program ended without showing the folder.
    void WhenFailed(std::function<void()> whenFailed) { m_whenFailed = std::move(whenFailed); }

    // The command for a target folder: the alternative program when it names an existing file,
    // else "xdg-open" with the folder.
    Command CommandFor(const QString& folder) const;
    // Nothing (false) when the folder does not exist; a trailing "/" is dropped.
    bool OpenFolder(const QString& folder) const;
    // The root of a drive letter, i.e. its mount point; false when the letter has none or the
    // program could not be started.
    bool OpenLetter(char letter) const;
    // What to tell when no file manager started: where the user finds the drive himself.
    static QString NotStartedText(char letter);
    // The same for any other folder.
    static QString FolderNotShownText(const QString& folder);

    // Tests record the commands instead of starting them.
    void SetStarter(Starter starter) { m_starter = std::move(starter); }
    // Starts the program without waiting for it; `whenFailed` as for WhenFailed.
    static bool Start(const Command& command, std::function<void()> whenFailed = {});

private:
    QString m_program;
    QString m_parameters;
    Starter m_starter; // empty: Start
    std::function<void()> m_whenFailed;
    bool start(const Command& command) const;
};

} // namespace vmq
