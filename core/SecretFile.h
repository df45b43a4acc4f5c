#pragma once

#include "core/SecureString.h"

#include <cstddef>
#include <string>

namespace vmq {

enum class SecretFileRead { Ok, OpenFailed, NotARegularFile, ReadFailed, TooLong, TimedOut, Missing };

// Reads a small file that holds a key or a password: opened without blocking, so a pipe or
// device under the file's name cannot hang the reader; only a regular file (also behind a
// symbolic link) is read; at most `limit` bytes, through a fixed buffer that is wiped after.
// `out` holds the content for Ok, and its first `limit` bytes for TooLong; else it is empty.
[[nodiscard]] SecretFileRead ReadSecretFile(const std::string& path, size_t limit, SecureString& out);

// The same for a name that may also stand for a pipe or a device (a shell's "<(echo ...)"):
// never blocks on a pipe without data, gives up after `timeoutMs` (TimedOut, `out` empty) and
// never reads more than `limit` bytes (TooLong, the first `limit` bytes kept). A pipe that no
// one writes to reads as empty. Missing when nothing has the name, OpenFailed for another
// failing open, ReadFailed for a folder or a failing read.
[[nodiscard]] SecretFileRead ReadSecretInput(const std::string& path, size_t limit, int timeoutMs, SecureString& out);

} // namespace vmq
