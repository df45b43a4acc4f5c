#pragma once

#include "core/SecureString.h"

#include <cstddef>
#include <string>

namespace vmq {

enum class SecretFileRead { Ok, OpenFailed, NotARegularFile, ReadFailed, TooLong };

// Reads a small file that holds a key or a password: opened without blocking, so a pipe or
// device under the file's name cannot hang the reader; only a regular file (also behind a
// symbolic link) is read; at most `limit` bytes, through a fixed buffer that is wiped after.
// `out` holds the content for Ok, and its first `limit` bytes for TooLong; else it is empty.
[[nodiscard]] SecretFileRead ReadSecretFile(const std::string& path, size_t limit, SecureString& out);

} // namespace vmq
