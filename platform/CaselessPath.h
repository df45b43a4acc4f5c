#pragma once

#include <string>

namespace vmq {

// Windows names files without regard to case; the folders it names ("System32\drivers",
// "System32\Drivers") are one folder. Appends `relative` (parts split at "\" or "/") to `base`,
// each part spelt as an entry that already exists there under any case, else as given.
// "." and ".." parts and empty parts are dropped, so the result stays below `base`.
std::string resolveCaseless(const std::string& base, const std::string& relative);

} // namespace vmq
