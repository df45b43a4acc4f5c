#include "platform/InfFile.h"

#include <charconv>

#include <cctype>
#include <fstream>
#include <sstream>

namespace vmq {

namespace {

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Cuts a comment off, unless the ';' is inside quotes.
std::string withoutComment(const std::string& line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

// Splits at commas outside quotes; quotes are removed ("" stands for one quote).
std::vector<std::string> fieldsOf(const std::string& text)
{
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current.push_back('"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.push_back(trimmed(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    fields.push_back(trimmed(current));
    return fields;
}

// The position of '=' outside quotes, or npos.
size_t equalsSign(const std::string& line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '=' && !quoted)
            return i;
    }
    return std::string::npos;
}

} // namespace

std::string InfFile::lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool InfFile::load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (parse(text.str()))
        return true;
    if (error)
        *error = path + ": holds no section";
    return false;
}

bool InfFile::parse(const std::string& input)
{
    m_sections.clear();
    m_strings.clear();
    std::string text = input;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::istringstream lines(text);
    std::string line, current;
    bool any = false;
    while (std::getline(lines, line)) {
        line = trimmed(withoutComment(line));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                return false;
            current = lower(trimmed(line.substr(1, close - 1)));
            m_sections[current];
            any = true;
            continue;
        }
        if (current.empty())
            continue;
        const size_t eq = equalsSign(line);
        std::string key = eq == std::string::npos ? std::string() : trimmed(line.substr(0, eq));
        std::string value = eq == std::string::npos ? line : trimmed(line.substr(eq + 1));
        m_sections[current].push_back({key, value});
        if (current == "strings" && !key.empty()) {
            const std::vector<std::string> f = fieldsOf(value);
            m_strings[lower(key)] = f.empty() ? std::string() : f.front();
        }
    }
    return any;
}

namespace {

// The folder number a "%name%" begins with, or -1: none, or too large for one.
int directoryId(const std::string& name)
{
    int id = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    return error == std::errc() && end != name.data() && id >= 0 ? id : -1;
}

} // namespace

std::string InfFile::substituted(const std::string& text) const
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const size_t end = text.find('%', i + 1);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const std::string name = text.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out.push_back('%'); // "%%"
        } else if (const int id = directoryId(name); id >= 0 && m_directories.count(id)) {
            out += m_directories.at(id);
        } else if (m_strings.count(lower(name))) {
            out += m_strings.at(lower(name));
        } else {
            out += text.substr(i, end - i + 1);
        }
        i = end;
    }
    return out;
}

bool InfFile::hasSection(const std::string& name) const { return m_sections.count(lower(name)) > 0; }

std::vector<InfFile::Line> InfFile::section(const std::string& name) const
{
    std::vector<Line> out;
    const auto it = m_sections.find(lower(name));
    if (it == m_sections.end())
        return out;
    for (const auto& [key, value] : it->second)
        out.push_back({substituted(key), fieldsOf(substituted(value))});
    return out;
}

std::string InfFile::value(const std::string& sectionName, const std::string& key) const
{
    for (const Line& line : section(sectionName))
        if (lower(line.key) == lower(key))
            return line.fields.empty() ? std::string() : line.fields.front();
    return {};
}

} // namespace vmq
