/*
 * Gives each test, or a whole test process, a system root of its own. The constructor makes a
 * unique folder in the system temp directory with mkdtemp, remembers any earlier VMQ_SYSTEM_ROOT
 * and points the variable at the new folder. The destructor puts the earlier value back, or unsets
 * the variable, before it cleans up. Cleanup first detaches every mount listed in
 * /proc/self/mountinfo at or below the folder, deepest first, and then removes the folder. Nested
 * roots stack: each one restores the value it found.
 */
#include "support/TempSystemRoot.h"

#include <sys/mount.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vmqtest {

namespace {

// mountinfo escapes blanks and backslashes as octal sequences.
std::string unescapeMountPath(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash; a backslash with fewer after it is copied as
        // it stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            // The three digits are read as octal. For example, "\040" gives 32, a blank, and
            // "\134" gives 92, a backslash.
            int v = std::stoi(s.substr(i + 1, 3), nullptr, 8);
            out.push_back(static_cast<char>(v));
            // This skips the three digits; the loop's ++i then moves past the last of them.
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

} // namespace

int detachMountsBelow(const std::string& folder)
{
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> targets;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        // The fields of a mountinfo line are mount id, parent id, major:minor, root and then mount
        // point, so the fifth word is taken.
        fields >> id >> parent >> devno >> root >> mountPoint;
        std::string mp = unescapeMountPath(mountPoint);
        // The prefix check uses folder + "/", so a sibling such as "/tmp/vmqtest-abc1" does not
        // match the folder "/tmp/vmqtest-abc".
        if (mp == folder || mp.rfind(folder + "/", 0) == 0)
            targets.push_back(mp);
    }
    // A mount nested below another always has a longer path, so longest first detaches children
    // before their parents.
    std::sort(targets.begin(), targets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    int detached = 0;
    for (const auto& t : targets)
        if (::umount2(t.c_str(), MNT_DETACH) == 0)
            ++detached;
    return detached;
}

TempSystemRoot::TempSystemRoot()
{
    // mkdtemp needs the last six characters to be XXXXXX and rewrites them in place, hence the
    // writable, null-terminated buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "vmqtest-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
    if (const char* prev = std::getenv("VMQ_SYSTEM_ROOT")) {
        m_hadPrevious = true;
        m_previous = prev;
    }
    ::setenv("VMQ_SYSTEM_ROOT", m_path.c_str(), 1);
}

TempSystemRoot::~TempSystemRoot()
{
    if (m_hadPrevious)
        ::setenv("VMQ_SYSTEM_ROOT", m_previous.c_str(), 1);
    else
        ::unsetenv("VMQ_SYSTEM_ROOT");
    // The mounts go before remove_all, which would otherwise descend into mounted file systems.
    detachMountsBelow(m_path);
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace vmqtest
