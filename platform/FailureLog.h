#pragma once

namespace vmq {

// For a failure that must not stop what is going on (an exception caught so that start, end or
// one of several steps goes on): writes "<program>: <what>: <reason>" to standard error, the
// session's log, with the reason taken from the exception being handled. Call it only inside
// a catch block.
void LogCaughtException(const char* what) noexcept;

} // namespace vmq
