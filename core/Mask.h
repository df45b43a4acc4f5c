#pragma once

#include <string>
#include <vector>

namespace vmq {

// A compiled file-name mask: "*" any run of characters, "?" any one, "[a-z]" one of a set
// (ranges allowed, a leading "!" for the complement), any other character itself; letters
// compare without regard to case. An invalid mask raises std::runtime_error
// "'<mask>' is an invalid mask at (<1-based position>)": more than 30 "*" or a broken set.
class TMask {
public:
    explicit TMask(const std::string& mask);
    bool Matches(const std::string& name) const;

private:
    struct Part {
        enum Kind { Literal, AnyOne, AnyRun, Set } kind;
        char32_t c = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    std::vector<Part> m_parts;
};

// One mask of a scanner's list.
class TMultiMask {
public:
    explicit TMultiMask(const std::string& mask) : FMask(mask) { }
    const TMask& Mask() const { return FMask; }

private:
    TMask FMask;
};

} // namespace vmq
