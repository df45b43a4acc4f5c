/*
 * Swaps the calling thread's supplementary groups and file-system ids for a peer's while the
 * object lives, saving the groups held before so that root's come back afterwards.
 */
#include "PeerFileIds.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vmqf {

namespace {
// setfsuid and setfsgid answer the id held before; asked again, the id now held.
bool fsIdIs(long call, unsigned id) { return ::syscall(call, id) == static_cast<long>(id); }
} // namespace

PeerFileIds::PeerFileIds(const Peer& peer)
{
    // The first getgroups call only counts the groups; a count that then changes leaves the thread
    // untouched and m_taken false.
    const int count = ::getgroups(0, nullptr);
    m_rootGroups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, m_rootGroups.data()) != count)
        return;
    if (::syscall(SYS_setgroups, peer.groups.size(), peer.groups.data()) != 0)
        return;
    ::syscall(SYS_setfsgid, peer.gid);
    ::syscall(SYS_setfsuid, peer.uid);
    // Each id is checked by setting it a second time, which answers the id now held.
    m_taken = fsIdIs(SYS_setfsgid, peer.gid) && fsIdIs(SYS_setfsuid, peer.uid);
    // If either id did not hold, root's ids and groups are restored right away.
    if (!m_taken) {
        ::syscall(SYS_setfsuid, 0);
        ::syscall(SYS_setfsgid, 0);
        ::syscall(SYS_setgroups, m_rootGroups.size(), m_rootGroups.data());
    }
}

PeerFileIds::~PeerFileIds()
{
    if (!m_taken)
        return;
    ::syscall(SYS_setfsuid, 0);
    ::syscall(SYS_setfsgid, 0);
    ::syscall(SYS_setgroups, m_rootGroups.size(), m_rootGroups.data());
}

} // namespace vmqf
