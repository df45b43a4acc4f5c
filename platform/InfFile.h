#pragma once

// A setup information (INF) file: sections of "key = value" lines and plain list lines,
// comments after ';', quoted fields, %name% replaced from [Strings] and the caller's folders.

#include <map>
#include <string>
#include <vector>

namespace vmq {

class InfFile {
public:
    struct Line {
        std::string key;                 // empty for a plain list line
        std::vector<std::string> fields; // the value's comma-separated fields, unquoted
    };

    [[nodiscard]] bool load(const std::string& path, std::string* error = nullptr);
    [[nodiscard]] bool parse(const std::string& text);

    // Folder numbers such as 12 ("%12%") and what they stand for.
    void setDirectory(int id, const std::string& folder) { m_directories[id] = folder; }

    bool hasSection(const std::string& name) const;
    std::vector<Line> section(const std::string& name) const; // substitutions applied
    // The first value of `key` in a section (first field), or empty.
    std::string value(const std::string& sectionName, const std::string& key) const;

private:
    std::string substituted(const std::string& text) const;
    static std::string lower(const std::string& text);

    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_sections; // lower name -> raw lines
    std::map<std::string, std::string> m_strings;
    std::map<int, std::string> m_directories;
};

} // namespace vmq
