/*
 * Finds a uid that no account uses, and runs a function in a forked child that has dropped to that
 * uid, returning the child's exit status.
 */
#include "support/OtherUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vmqtest {

uid_t unusedUid(uid_t from)
{
    uid_t uid = from;
    // From 61000, each uid that already has an account moves the search up by one.
    while (::getpwuid(uid))
        ++uid;
    return uid;
}

int runAs(uid_t uid, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Groups and gid are dropped first, because after setresuid the child can no longer change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    // 255 marks a failed drop, so a body that itself exits 255 also comes back as -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace vmqtest
