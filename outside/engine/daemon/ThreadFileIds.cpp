/*
 * Gives the calling thread other file-system ids and supplementary groups through raw system
 * calls; the destructor sets both ids back to 0 and restores the groups saved first.
 */
#include "outside/engine/daemon/ThreadFileIds.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vmqe {

ThreadFileIds::ThreadFileIds(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    int n = ::getgroups(0, nullptr);
    m_ownGroups.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0)
        ::getgroups(n, m_ownGroups.data());
    // On failure nothing has changed yet and m_active stays false.
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
        return;
    ::syscall(SYS_setfsgid, gid);
    ::syscall(SYS_setfsuid, uid);
    m_active = true;
}

ThreadFileIds::~ThreadFileIds()
{
    if (!m_active)
        return;
    ::syscall(SYS_setfsuid, 0);
    ::syscall(SYS_setfsgid, 0);
    ::syscall(SYS_setgroups, m_ownGroups.size(), m_ownGroups.data());
}

} // namespace vmqe
