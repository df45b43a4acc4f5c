#pragma once

#include <string>
#include <sys/types.h>

namespace vmqe {

// Where the driver keeps its sockets, mount points and letter links, on top of the system root
// that the container code works out (everything follows VMQ_SYSTEM_ROOT when it is set).
namespace paths {

std::string dosDevicesFolder();             // <root>/dosdevices
std::string letterLink(char letter);        // <root>/dosdevices/<l>:
std::string machineRuntime();               // <root>/run, /run/vmquor, $XDG_RUNTIME_DIR/vmquor
// Where a letter's link leads: <machine runtime>/letters/<L>, a link to the drive's mount point in
// a folder of the daemon's user alone (0700). Everybody sees that a letter is taken; only that
// user follows the link, so nobody learns whose drive it is; the owner finds it in his own folder.
std::string lettersFolder();
std::string letterEntry(char letter);
// The mount points of one user's drives: <machine runtime>/drives/<uid>, a folder of that user's
// with mode 0700, so that nobody else reaches them (nor stats them).
std::string userDrivesFolder(uid_t owner);
std::string driveMountPoint(char letter, uid_t owner); // <user drives folder>/<L>
std::string machineSocketFolder();          // <root>/run/engine or /run/vmquor/engine: the daemon of all users
std::string userSocketFolder();             // <user runtime>/engine: a user's own daemon
// The engine the portable launcher loads for its session: <user runtime>/session-engine. Only the
// launcher's library looks there, so nothing else takes it for the system's engine.
std::string sessionSocketFolder();
std::string machineSocket();
std::string userSocket();
std::string sessionSocket();
// Held (flock) by the session engine for as long as it runs; it names the engine's pid and its
// launcher's (0 while a hand-over to the launcher's copy is awaited).
std::string sessionLockFile();

// Creates `path` with `mode`, and its missing parents with 0755.
[[nodiscard]] bool ensureFolder(const std::string& path, mode_t mode);

// Why `path` is not a private folder of this process's user (a real folder, not a link, owned by
// the effective user, mode 0700); empty when it is one.
std::string privateFolderProblem(const std::string& path);
// Makes `path` (mode 0700, missing parents 0755) and checks it and its chain (chainProblem);
// false with `error` set.
[[nodiscard]] bool ensurePrivateFolder(const std::string& path, std::string& error);
// Why somebody other than this process's user could change `path` or a folder above it: every
// level below the first root-owned folder that is sticky or not writable by others must belong
// to the user and be writable by him alone (or sticky). Empty when none could.
std::string chainProblem(const std::string& path);
// The folder of the drives' mount points, made when missing and checked as above.
[[nodiscard]] bool ensureDrivesFolder(std::string& error);
// The folder of `owner`'s mount points inside it, made when missing; when it is there already,
// it is used only as a real folder that (as root: after being given to him) belongs to `owner`
// alone with mode 0700.
[[nodiscard]] bool ensureUserDrivesFolder(uid_t owner, gid_t group, std::string& error);
// Why `path` is no fit folder for the sockets of the daemon that serves all users (a real folder
// owned by this user, writable by nobody else); empty when it is fit.
std::string sharedFolderProblem(const std::string& path);

} // namespace paths
} // namespace vmqe
