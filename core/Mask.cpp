/*
 * Compiles a file-name mask into a list of parts and matches names against it. The mask and each
 * name are both case-folded by Qt and compared as Unicode code points, so the constructor and
 * Matches treat case the same way. The constructor checks the mask and throws on errors; Matches
 * is const and keeps no state between calls.
 */
#include "core/Mask.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace vmq {

namespace {

// Each "*" counts, and the 31st throws, reported at its own position.
constexpr int MaxRuns = 30;

std::u32string Folded(const std::string& utf8)
{
    const QList<uint> ucs = QString::fromUtf8(utf8).toCaseFolded().toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

// position is 0-based in the folded code points and is shown 1-based.
[[noreturn]] void Invalid(const std::string& mask, size_t position)
{
    throw std::runtime_error("'" + mask + "' is an invalid mask at (" + std::to_string(position + 1) + ")");
}

} // namespace

TMask::TMask(const std::string& mask)
{
    const std::u32string m = Folded(mask);
    int runs = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        Part part { Part::Literal };
        if (m[i] == U'*') {
            if (++runs > MaxRuns)
                Invalid(mask, i);
            part.kind = Part::AnyRun;
        } else if (m[i] == U'?') {
            part.kind = Part::AnyOne;
        } else if (m[i] == U'[') {
            part.kind = Part::Set;
            size_t j = i + 1;
            if (j < m.size() && m[j] == U'!') {
                part.negated = true;
                ++j;
            }
            while (j < m.size() && m[j] != U']') {
                char32_t low = m[j], high = m[j];
                // A "-" between two characters makes a range, so "[a-f]" is the single pair (a,
                // f). In "[a-]" the "-" is followed by "]", so "a" and "-" are separate members. A
                // range whose end is below its start, as in "[z-a]", is invalid.
                if (j + 2 < m.size() && m[j + 1] == U'-' && m[j + 2] != U']') {
                    high = m[j + 2];
                    if (high < low)
                        Invalid(mask, j + 2);
                    j += 2;
                }
                part.ranges.emplace_back(low, high);
                ++j;
            }
            // An unclosed set such as "[ab", or an empty one "[]", is invalid. Afterwards i points
            // at the "]", so scanning resumes after it.
            if (j >= m.size() || part.ranges.empty())
                Invalid(mask, j);
            i = j;
        } else {
            part.c = m[i];
        }
        m_parts.push_back(std::move(part));
    }
}

bool TMask::Matches(const std::string& name) const
{
    const std::u32string n = Folded(name);
    // Backtracking over the last "*" only: linear for masks like "*.vmq".
    size_t p = 0, t = 0, starPart = std::string::npos, starText = 0;
    const auto one = [&](const Part& part, char32_t c) {
        switch (part.kind) {
        case Part::AnyOne:
            return true;
        case Part::Literal:
            return part.c == c;
        case Part::Set: {
            bool in = false;
            for (const auto& [low, high] : part.ranges)
                in = in || (c >= low && c <= high);
            return in != part.negated;
        }
        default:
            return false;
        }
    };
    while (t < n.size()) {
        if (p < m_parts.size() && m_parts[p].kind == Part::AnyRun) {
            starPart = p++;
            starText = t;
        } else if (p < m_parts.size() && one(m_parts[p], n[t])) {
            ++p;
            ++t;
        } else if (starPart != std::string::npos) {
            // After a mismatch, the last "*" swallows one more character and the parts after it
            // are tried again.
            p = starPart + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Trailing "*" parts match the empty rest, so "a*" matches "a".
    while (p < m_parts.size() && m_parts[p].kind == Part::AnyRun)
        ++p;
    return p == m_parts.size();
}

} // namespace vmq
