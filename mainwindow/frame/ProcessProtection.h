#pragma once

namespace vmq {

// The main program holds drive keys in its memory: it writes no core dump and cannot be read
// by a debugger of the same user. Returns false when the system refused.
bool DisableCoreDumps();

} // namespace vmq
