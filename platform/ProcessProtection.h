#pragma once

namespace vmq {

// The main program and the launcher hold drive keys in their memory: such a process writes no
// core dump and cannot be read by a debugger of the same user. Returns false when the system
// refused.
[[nodiscard]] bool DisableCoreDumps();

} // namespace vmq
