/*
 * Writes one failure line to standard error, prefixed with the program's short name. The reason
 * comes either from the exception being handled or from a given text.
 */
#include "platform/FailureLog.h"

#include <cerrno>
#include <cstdio>
#include <exception>

namespace vmq {

void LogCaughtException(const char* what) noexcept
{
    const char* reason = "no exception";
    // Rethrowing the current exception is how its message is read. Outside a catch block the
    // reason stays "no exception".
    if (const std::exception_ptr caught = std::current_exception()) {
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "an exception of unknown type";
        }
    }
    std::fprintf(stderr, "%s: %s failed: %s\n", program_invocation_short_name, what ? what : "?", reason);
}

void LogFailure(const char* what, const std::string& reason) noexcept
{
    std::fprintf(stderr, "%s: %s failed: %s\n", program_invocation_short_name, what ? what : "?", reason.c_str());
}

} // namespace vmq
