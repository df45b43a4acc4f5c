/*
 * Linux answers for the Windows privilege calls: WOW64 is always off, and group membership is
 * judged from the SID text, with administrator rights meaning an effective uid of 0.
 */
#include "core/Privileges.h"

#include <unistd.h>

namespace vmq {

bool IsWow64() { return false; }
bool IsWow64Cached() { return false; }

bool SetWow64FsRedirection(bool disable)
{
    (void)disable; // nothing is redirected outside WOW64
    return true;
}

bool CheckTokenMembershipEx(void* token, const QString& groupSid, bool* isMember)
{
    (void)token;
    if (!isMember)
        return false;
    // Trimmed and upper-cased, so " s-1-5-32-544 " still matches.
    const QString sid = groupSid.trimmed().toUpper();
    if (sid == "S-1-5-32-544")
        *isMember = ::geteuid() == 0;
    else
        *isMember = sid == "S-1-1-0" || sid == "S-1-5-32-545";
    return true;
}

bool IsUserAdmin()
{
    bool member = false;
    return CheckTokenMembershipEx(nullptr, "S-1-5-32-544", &member) && member;
}

bool UserIsAdministrator() { return IsUserAdmin(); }

} // namespace vmq
