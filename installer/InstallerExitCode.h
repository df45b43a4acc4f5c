#pragma once

namespace vmq {

// The installer's exit codes. A process keeps 8 bits of its code: -3 .. -8 reach a script as
// 253 .. 248.
enum InstallerExitCodeValue : int {
    iecDone = 0,
    iecLibraryFailed = -3,
    iecNoRights = -4,
    iecDriverTooNew = -5,
    iecUnmountFailed = -6,
    iecSilentFailed = -7,
    iecNotNT = -8,
};

inline int ProcessExitStatus(int code) { return code & 0xFF; }
// An exit status as the code it stands for (253 -> -3).
inline int ExitCodeOfStatus(int status) { return status >= 128 ? status - 256 : status; }

} // namespace vmq
