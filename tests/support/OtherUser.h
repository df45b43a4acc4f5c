#pragma once

#include <functional>
#include <sys/types.h>

namespace vmqtest {

// A uid at or above `from` that no account has, so a test can act as a stranger.
uid_t unusedUid(uid_t from = 61000);

// Runs `body` in a child that has dropped to `uid` (group the same); its result is the child's
// exit code, -1 when the child could not become `uid` or died. Needs root.
int runAs(uid_t uid, const std::function<int()>& body);

} // namespace vmqtest
