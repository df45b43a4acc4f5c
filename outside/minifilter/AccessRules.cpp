/*
 * Matches program paths against rule patterns and reads a thread's syscall line. Rules keep their
 * insertion order, and flagsFor returns the flags of the first matching pattern, or -1 when none
 * matches. Patterns are wildcard globs; one ending in the explorer name also matches each
 * configured file manager, and one ending in .EXE also matches the name without it. opensForWrite
 * judges from a /proc syscall line whether a pending open may write, and fileManagersFromConfig
 * reads the file-manager list from configuration text.
 */
#include "AccessRules.h"

#include "FltText.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace vmqf {

// '?' matches one character and '*' any run, backtracking to the last star: for "A*C" against
// "ABC", 'C' fails against 'B', the star takes 'B', and 'C' then matches.
bool globMatch(const std::wstring& p, const std::wstring& t)
{
    size_t pi = 0, ti = 0, star = std::wstring::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == L'?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == L'*') {
            star = pi++;
            mark = ti;
        } else if (star != std::wstring::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest.
    while (pi < p.size() && p[pi] == L'*')
        ++pi;
    return pi == p.size();
}

namespace {
bool endsWith(const std::wstring& s, const std::wstring& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

bool patternMatches(const std::wstring& pattern, const std::wstring& program,
                    const std::vector<std::wstring>& fileManagers)
{
    static const std::wstring explorer = L"EXPLORER.EXE";
    if (endsWith(pattern, explorer)) {
        const std::wstring prefix = pattern.substr(0, pattern.size() - explorer.size());
        const bool atNameStart = prefix.empty() || prefix.back() == L'*' || prefix.back() == L'/' || prefix.back() == L'\\';
        if (atNameStart)
            for (const std::wstring& manager : fileManagers)
                if (globMatch(prefix + manager, program))
                    return true;
    }
    if (globMatch(pattern, program))
        return true;
    return endsWith(pattern, L".EXE") && globMatch(pattern.substr(0, pattern.size() - 4), program);
}

bool AccessRules::add(const std::wstring& pattern, uint32_t flags)
{
    // An existing pattern is updated in place, keeps its position and does not count against
    // kMaxRules.
    for (AccessRule& rule : m_rules)
        if (rule.pattern == pattern) {
            rule.flags = flags;
            return true;
        }
    if (m_rules.size() >= kMaxRules)
        return false;
    m_rules.push_back({pattern, flags});
    return true;
}

bool AccessRules::remove(const std::wstring& pattern)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it)
        if (it->pattern == pattern) {
            m_rules.erase(it);
            return true;
        }
    return false;
}

int64_t AccessRules::flagsFor(const std::wstring& upperProgram, const std::vector<std::wstring>& fileManagers) const
{
    for (const AccessRule& rule : m_rules)
        if (patternMatches(rule.pattern, upperProgram, fileManagers))
            return rule.flags;
    return -1;
}

bool opensForWrite(const std::string& line)
{
    std::istringstream in(line);
    long number = -1;
    // A line without a leading number, such as "running", is treated as writing.
    if (!(in >> number))
        return true;
    unsigned long long args[6] = {};
    for (auto& a : args) {
        std::string word;
        if (!(in >> word))
            break;
        // A word that is not a whole number, or too large for one, can't be read: writing.
        char* end = nullptr;
        errno = 0;
        a = std::strtoull(word.c_str(), &end, 0);
        // A leading '-' is refused, though strtoull would accept and wrap it.
        if (end == word.c_str() || *end != '\0' || errno == ERANGE || word[0] == '-')
            return true;
    }
    unsigned long long flags;
    switch (number) {
    case SYS_execve:
    case SYS_execveat:
        return false;
    case SYS_open:
        // open takes flags second; openat and open_by_handle_at take them third.
        flags = args[1];
        break;
    case SYS_openat:
    case SYS_open_by_handle_at:
        flags = args[2];
        break;
    default: // creat, openat2 (flags behind a pointer), io_uring, or not in a call at all
        return true;
    }
    // O_RDWR, O_WRONLY, O_CREAT or O_TRUNC each count as writing: O_RDONLY|O_CREAT writes, plain
    // O_RDONLY does not.
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT)) != 0;
}

std::vector<std::wstring> fileManagersFromConfig(const std::string& text)
{
    std::vector<std::wstring> managers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t'))
            key.erase(0, 1);
        // The key is compared case-insensitively after spaces and tabs are trimmed; every matching
        // line adds to the list.
        if (upperWide(key) != L"FILEMANAGERS")
            continue;
        std::string list = line.substr(eq + 1);
        // Commas, carriage returns and tabs separate names just as spaces do.
        for (char& c : list)
            if (c == ',' || c == '\r' || c == '\t')
                c = ' ';
        std::istringstream names(list);
        std::string name;
        while (names >> name)
            managers.push_back(upperWide(name));
    }
    // The built-in names are used only when configuration gave none.
    if (managers.empty())
        for (const char* name : {"nautilus", "nemo", "caja", "dolphin", "thunar", "pcmanfm"})
            managers.push_back(upperWide(std::string(name)));
    return managers;
}

} // namespace vmqf
