#pragma once

// One drive's per-program access rules: the first matching rule decides, in the order added.

#include <cstdint>
#include <string>
#include <vector>

namespace vmqf {

enum AccessFlags : uint32_t { afNone = 0, afRead = 1, afReadWrite = 2 };

struct AccessRule {
    std::wstring pattern; // upper case
    uint32_t flags = afNone;
};

// '*' any run of characters (separators included), '?' one character.
bool globMatch(const std::wstring& pattern, const std::wstring& text);
// A pattern against an upper-cased program path: a final ".EXE" also matches without it, and
// "EXPLORER.EXE" stands for each of the configured file managers.
bool patternMatches(const std::wstring& pattern, const std::wstring& program,
                    const std::vector<std::wstring>& fileManagers);

class AccessRules {
public:
    static constexpr size_t kMaxRules = 64;

    // A program added again keeps its place and takes the new flags. False when full.
    bool add(const std::wstring& pattern, uint32_t flags);
    bool remove(const std::wstring& pattern);
    void clear() { m_rules.clear(); }
    bool empty() const { return m_rules.empty(); }
    const std::vector<AccessRule>& rules() const { return m_rules; }
    // The flags of the first matching rule; -1 when no rule names the program.
    int64_t flagsFor(const std::wstring& upperProgram, const std::vector<std::wstring>& fileManagers) const;

private:
    std::vector<AccessRule> m_rules;
};

// Whether the open a thread is blocked in may write, from the line of /proc/<tid>/syscall.
// Anything that can't be read counts as writing.
bool opensForWrite(const std::string& syscallLine);

// The file managers that "EXPLORER.EXE" stands for: "FileManagers=" of the configuration
// (names separated by blanks or commas), else nautilus, nemo, caja, dolphin, thunar, pcmanfm.
std::vector<std::wstring> fileManagersFromConfig(const std::string& configText);

} // namespace vmqf
