/*
 * Resolves a bare program name by walking the folders of $PATH and testing each candidate with
 * stat and access; StartProgramDetached hands the resolved path to QProcess.
 */
#include "platform/ProgramLookup.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vmq {

namespace {

bool isProgram(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to an executable regular file counts as a program.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> pathFolders()
{
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        // The size includes the closing zero byte, which c_str then cuts off.
        const size_t size = ::confstr(_CS_PATH, nullptr, 0);
        std::string fallback(size, '\0');
        if (size > 0 && ::confstr(_CS_PATH, fallback.data(), size) == size)
            path = fallback.c_str();
    }
    std::vector<std::string> folders;
    size_t start = 0;
    // Empty entries are kept: "a::b" gives "a", "", "b", and an empty $PATH gives one empty entry;
    // the lookup skips them.
    for (;;) {
        const size_t colon = path.find(':', start);
        folders.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return folders;
}

} // namespace

std::string FindProgramIn(const std::string& name, const std::vector<std::string>& folders)
{
    if (name.empty())
        return {};
    // A name with a slash is checked as given, relative or absolute, without any folder search.
    if (name.find('/') != std::string::npos)
        return isProgram(name) ? name : std::string();
    for (std::string folder : folders) {
        if (folder.empty() || folder[0] != '/')
            continue; // the current folder, by whatever name
        // Trailing slashes are removed, so "/usr/bin//" with the name "ls" gives "/usr/bin/ls",
        // and "/" gives "/ls".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + name;
        if (isProgram(candidate))
            return candidate;
    }
    return {};
}

std::string FindProgram(const std::string& name) { return FindProgramIn(name, pathFolders()); }

QString FindProgram(const QString& name) { return QString::fromStdString(FindProgram(name.toStdString())); }

bool StartProgramDetached(const QString& program, const QStringList& arguments, const QString& directory, qint64* pid)
{
    // QProcess would look a bare name up itself, with the relative entries, and at last in the
    // current folder: it is handed the path found here.
    const QString path = FindProgram(program);
    return !path.isEmpty() && QProcess::startDetached(path, arguments, directory, pid);
}

} // namespace vmq
