#pragma once

// Carries out one drive's access rules: a fanotify group with a mount mark on the drive (and on
// every folder redirected onto it) answers each open from the rules.

#include "AccessRules.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vmqf {

class AccessGuard {
public:
    AccessGuard(std::vector<std::wstring> fileManagers);
    ~AccessGuard();
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;

    // Starts the group; false (errno set) when the kernel refuses.
    bool start();
    // Marks the mount that holds `fd` (an O_PATH descriptor of its root).
    bool markMount(int fd);
    void setRules(const AccessRules& rules);

private:
    void run();
    bool allows(int tid, bool exec);

    std::vector<std::wstring> m_fileManagers;
    int m_group = -1;
    int m_stop = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    AccessRules m_rules;
};

} // namespace vmqf
