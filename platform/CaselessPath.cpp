/*
 * Builds a path below a base folder one part at a time. At each level it reads the folder so that
 * the part takes the spelling of an entry already there. Each resolved level becomes the folder
 * for the next lookup.
 */
#include "platform/CaselessPath.h"

#include <dirent.h>

#include <QString>

namespace vmq {

namespace {

std::string existingSpelling(const std::string& folder, const std::string& part)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return part;
    const QString wanted = QString::fromStdString(part);
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // An exact match ends the search at once. Otherwise the first entry that matches in any
        // case is kept, so with both "Drivers" and "drivers" present, asking for "drivers" gets
        // "drivers".
        if (name == part) {
            found = name;
            break;
        }
        if (found.empty() && QString::fromStdString(name).compare(wanted, Qt::CaseInsensitive) == 0)
            found = name;
    }
    ::closedir(dir);
    return found.empty() ? part : found;
}

} // namespace

std::string resolveCaseless(const std::string& base, const std::string& relative)
{
    std::string path = base;
    // Trailing slashes are trimmed, but a lone "/" stays, and the join below then adds no second
    // slash.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..")
            path += (path == "/" ? "" : "/") + existingSpelling(path, part);
        start = end + 1;
    }
    return path;
}

} // namespace vmq
