#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vmq {

// A favourite's action text, taken apart.
struct FavouriteAction {
    enum class Kind { None, Start, Terminate, Quit, Close };
    Kind kind = Kind::None;
    std::vector<std::string> argv; // Start: program and arguments; otherwise argv[0] = file name
    bool showRoot = false;         // the word "anzeigen" was given
};

// Trims, takes off a leading "Terminate", "Close" or "Quit" and every "anzeigen" (both without
// regard to case), and splits the rest into words; double quotes group a word with blanks.
FavouriteAction ParseFavouriteAction(const std::string& text);

// The processes of this user (other than this one) whose executable's file name is `name`.
std::vector<pid_t> FindUserProcessesByName(const std::string& name);

// Runs an action: Start spawns the program with its argument vector (no shell) and, with
// `wait`, waits until it ends or `timeoutSeconds` pass; Terminate sends SIGKILL, Quit and Close
// send SIGTERM to the processes FindUserProcessesByName gives. Returns whether the drive root
// is to be shown in the file manager afterwards (the caller does that). Never throws.
bool RunFavouriteActionText(const std::string& text, bool wait, int timeoutSeconds, const std::string& driveRoot);

} // namespace vmq
