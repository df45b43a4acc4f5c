#pragma once

#include "core/SecureString.h"

#include <string>

namespace vmq {

// The password that "-k=" names: the file's text as 8-bit text, without the line end an editor
// or echo adds, cut to 100 characters. Empty when the file is not a regular file or cannot be
// read (the password dialog is shown then); a pipe under the name does not block.
SecureString ReadLauncherKeyText(const std::string& path);

} // namespace vmq
