#pragma once

#include <string>

namespace vmqtest {

// A fresh system root for one test (or one test process): VMQ_SYSTEM_ROOT points into a new
// temporary folder while the object lives; the folder is removed afterwards, mounts below it
// detached first, so no test leaves anything behind even when it fails half-way.
class TempSystemRoot {
public:
    TempSystemRoot();
    ~TempSystemRoot();
    TempSystemRoot(const TempSystemRoot&) = delete;
    TempSystemRoot& operator=(const TempSystemRoot&) = delete;

    const std::string& path() const { return m_path; }
    std::string sub(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Detaches every mount at or below `folder` (deepest first). Returns how many were detached.
int detachMountsBelow(const std::string& folder);

} // namespace vmqtest
