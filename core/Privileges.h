#pragma once

#include <QString>

namespace vmq {

// Under Linux no process runs under WOW64, so these report "not under WOW64" and change nothing.
bool IsWow64();
bool IsWow64Cached();
[[nodiscard]] bool SetWow64FsRedirection(bool disable);

// Group membership by SID text: the administrators (S-1-5-32-544) are the processes with
// effective uid 0; everyone (S-1-1-0) and the users (S-1-5-32-545) hold every process.
// `token` is unused (the calling process is asked). Returns whether the test ran.
[[nodiscard]] bool CheckTokenMembershipEx(void* token, const QString& groupSid, bool* isMember);
bool IsUserAdmin();
bool UserIsAdministrator();

} // namespace vmq
