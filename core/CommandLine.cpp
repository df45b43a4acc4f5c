/*
 * Keeps one process-wide list of parameters and answers every lookup from it. The list is filled
 * either from the system's argument vector or by splitting a handed-over line.
 * NextCommandLineToken is the tokenizer that SplitCommandLine calls until it gets an empty token,
 * and JoinCommandLine writes lines in the same syntax. Entry 0 of the list is the program's name,
 * so counts and switch searches start at 1, while StoredParamStr(0) asks /proc/self/exe instead of
 * the list. Each setter replaces the whole list.
 */
#include "core/CommandLine.h"

#include <QString>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vmq {

namespace {

StringList& Stored()
{
    // A function-local static, built on first use; every setter and reader below shares this one
    // list.
    static StringList parameters;
    return parameters;
}

// With ignoreCase false the bytes must match exactly; otherwise both sides are decoded as UTF-8
// and compared by QString without regard to case.
bool SameName(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (!ignoreCase)
        return a == b;
    // The user's locale decides what "the same letter" is, umlauts included.
    const QString qa = QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
    const QString qb = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
    return qa.compare(qb, Qt::CaseInsensitive) == 0;
}

} // namespace

void SetStoredCommandLine(std::string_view line) { Stored() = SplitCommandLine(line); }

void SetStoredArguments(StringList arguments)
{
    // The program's own name stays first even when empty; empty parameters count as none.
    StringList kept;
    // Example: {"vmq", "", "-ua"} is kept as {"vmq", "-ua"}, and {""} stays {""}, so
    // StoredParamCount then gives 0.
    for (size_t i = 0; i < arguments.size(); ++i)
        if (i == 0 || !arguments[i].empty())
            kept.push_back(std::move(arguments[i]));
    Stored() = std::move(kept);
}

const StringList& StoredArguments() { return Stored(); }

size_t NextCommandLineToken(std::string_view line, size_t position, std::string& token)
{
    token.clear();
    // Past the end, at() yields 0, so every loop stops at the end of the view just as it does at
    // an embedded NUL byte.
    const auto at = [&](size_t i) -> unsigned char { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0; };
    for (;;) {
        // Leading blanks and empty "" pairs are skipped before a token starts. Without this, `a ""
        // b` would give an empty token, and that would end SplitCommandLine early.
        while (at(position) != 0 && at(position) <= ' ')
            ++position;
        if (at(position) == '"' && at(position + 1) == '"')
            position += 2;
        else
            break;
    }
    // Bytes of a UTF-8 character are all above 32 and never a quote, so they stay together.
    while (at(position) > ' ') {
        // A quoted run adds its contents to the token that surrounds it, and an unclosed quote
        // runs to the end of the line. For example, `ab"c d"e` gives the single token `abc de`.
        if (at(position) == '"') {
            ++position;
            while (at(position) != 0 && at(position) != '"')
                token.push_back(static_cast<char>(at(position++)));
            if (at(position) == '"')
                ++position;
        } else {
            token.push_back(static_cast<char>(at(position++)));
        }
    }
    // The result is the first blank after the token, or the end of the line; it is the position
    // for the next call.
    return position;
}

StringList SplitCommandLine(std::string_view line)
{
    StringList tokens;
    size_t position = 0;
    std::string token;
    // The first token is the program and may be empty only when the line is.
    for (;;) {
        position = NextCommandLineToken(line, position, token);
        // An empty token is the stop signal. It comes at the end of the line, and also after a
        // lone trailing quote. An empty line gives an empty list.
        if (token.empty())
            break;
        tokens.push_back(token);
    }
    return tokens;
}

bool JoinCommandLine(const StringList& arguments, std::string& line, size_t* refused)
{
    line.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The line is cleared before returning false, so the caller never sees a partial line.
        if (argument.find('"') != std::string::npos) {
            line.clear();
            if (refused)
                *refused = i;
            return false;
        }
        if (i > 0)
            line.push_back(' ');
        // Bytes 1..32 force quotes, and so does an empty argument. For example, {"my prog",
        // "-d=x"} becomes `"my prog" -d=x`.
        bool quote = argument.empty();
        for (unsigned char c : argument)
            quote = quote || (c >= 1 && c <= ' ');
        if (quote)
            line += "\"" + argument + "\"";
        else
            line += argument;
    }
    return true;
}

std::string OwnProgramPath()
{
    std::vector<char> buffer(4096);
    // readlink writes no terminator, so the returned length bounds the copy. An error (-1) or a
    // length of 0 gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

StringList OwnArguments()
{
    StringList arguments = ProgramArguments();
    // With no arguments, an entry is added so that slot 0 can still hold the resolved program
    // path.
    if (arguments.empty())
        arguments.emplace_back();
    arguments[0] = OwnProgramPath();
    return arguments;
}

std::string StoredParamStr(int index)
{
    // Index 0 never reads the stored list; it always asks the system again.
    if (index == 0)
        return OwnProgramPath();
    if (index < 0)
        return std::string();
    const StringList& tokens = Stored();
    return static_cast<size_t>(index) < tokens.size() ? tokens[static_cast<size_t>(index)] : std::string();
}

int StoredParamCount()
{
    const size_t n = Stored().size();
    // The program's name is not counted. For example, {"prog", "-a", "b"} gives 2, and an empty
    // list gives 0.
    return n > 0 ? static_cast<int>(n - 1) : 0;
}

bool FindSwitch(std::string_view name, std::string_view chars, bool ignoreCase)
{
    const StringList& tokens = Stored();
    // The search starts at 1, so the program's name is never taken for a switch.
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& p = tokens[i];
        if (!chars.empty() && chars.find(p[0]) == std::string_view::npos)
            continue;
        // Only the first character is stripped, so "-UA" matches "ua" when case is ignored, but
        // "--ua" does not, because its rest is "-ua".
        if (SameName(std::string_view(p).substr(1), name, ignoreCase))
            return true;
    }
    return false;
}

bool GetStoredSwitchValue(std::string_view name, bool ignoreCase, std::string& value)
{
    return GetSwitchValue(name, ignoreCase ? 1 : 0, value, Stored());
}

// If the file exists, its folder is scanned. An entry spelled exactly like the last element ends
// the scan with the path unchanged. Otherwise the first entry on the same device and inode whose
// name equals it ignoring case supplies the spelling. For example, "/m/DRIVE.VMQ" listed as
// "Drive.vmq" becomes "/m/Drive.vmq".
std::string FixFileNameCase(const std::string& path)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return path;
    const size_t slash = path.find_last_of('/');
    // A bare name is looked up in ".", and "/x" is looked up in "/".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return path;
    std::string listed;
    bool exact = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name == name) {
            exact = true;
            break;
        }
        // The cheap d_ino test filters entries before lstat is called, and once a spelling has
        // been found, only an exact match can still change the outcome.
        if (!listed.empty() || entry->d_ino != target.st_ino)
            continue;
        struct stat st {};
        // For the root folder, "/" is not doubled, which would give "//name".
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + entry->d_name;
        if (::lstat(candidate.c_str(), &st) == 0 && st.st_ino == target.st_ino && st.st_dev == target.st_dev
            && SameName(entry->d_name, name, true))
            listed = entry->d_name;
    }
    ::closedir(dir);
    if (exact || listed.empty())
        return path;
    // The prefix is kept up to and including the last slash, and only the name is replaced.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + listed;
}

} // namespace vmq
