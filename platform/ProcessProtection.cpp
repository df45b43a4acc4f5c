/*
 * Sets the core-file size limit to zero and marks the process not dumpable; true only when both
 * calls succeed.
 */
#include "platform/ProcessProtection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace vmq {

bool DisableCoreDumps()
{
    const rlimit none { 0, 0 };
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

} // namespace vmq
