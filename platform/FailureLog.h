#pragma once

#include <string>

namespace vmq {

// For a failure that must not stop what is going on (an exception caught so that start, end or
// one of several steps goes on): writes "<program>: <what>: <reason>" to standard error, the
// session's log, with the reason taken from the exception being handled. Call it only inside
// a catch block.
void LogCaughtException(const char* what) noexcept;
// The same line for a failure that comes as a text: "<program>: <what> failed: <reason>".
void LogFailure(const char* what, const std::string& reason) noexcept;

} // namespace vmq
