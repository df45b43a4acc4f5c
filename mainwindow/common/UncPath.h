#pragma once

#include <string_view>

namespace vmq {

// True for "\\server\share..." and "\\?\UNC\..." paths, by the rules of the network-path test
// of the open path (a server of digits only is no server name).
bool IsUncPath(std::string_view path);

} // namespace vmq
