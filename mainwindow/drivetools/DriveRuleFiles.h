#pragma once

#include <QString>

#include <string>

namespace vmq {

// The rule files a drive carries in its own "VMQ" folder, so that they travel with the drive
// file: "vmqstart.ini" (autostart), "detour.ini" (redirection) and "processes.ini" (access).
// Roots and the texts inside the files are in letter form ("G:\"); files are touched through
// the letter's mount point.
class DriveRuleFiles {
public:
    explicit DriveRuleFiles(const std::string& root); // "G:\" or "G:"

    char Letter() const { return m_letter; }
    QString Root() const; // "G:\"
    QString Folder() const; // native path of G:\VMQ
    QString AutostartFile() const;
    QString DetourFile() const;
    QString ProcessesFile() const;

    // Creates the folder with its missing parents; false when it can't be made.
    bool EnsureFolder() const;
    // Hidden and system on an NTFS drive; nothing elsewhere, where these attributes don't exist.
    void MarkFolder() const;
    static bool IsNtfs(const QString& nativePath);

    // The first line of a rule file; false when the file is missing, can't be read or is empty.
    static bool ReadFirstLine(const QString& file, QString* line);
    // The folder made first and marked after. The file is replaced whole or not at all: false,
    // with the cause in `error`, when it could not be written, and the previous file stays.
    [[nodiscard]] bool WriteRuleLine(const QString& file, const QString& line, std::string* error = nullptr) const;

    // "local:\tools\start.exe" for a file on this drive, the path as it is elsewhere.
    QString AutostartLineFor(const QString& letterPath) const;
    // A leading "local" (any case) becomes this drive's letter.
    QString ResolveAutostartLine(const QString& line) const;
    // The same path on this drive: "C:\Daten" -> "G:\Daten".
    QString RedirectionTarget(const QString& source) const;

    // "X:\dir" for a native path, the letter being the mount point that holds it.
    static QString LetterForm(const QString& nativePath);
    static QString NativeForm(const QString& letterPath);

private:
    QString RuleFile(const char* name) const;
    char m_letter = 0;
};

} // namespace vmq
