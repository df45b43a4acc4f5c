#pragma once

// The rules of the command line and of the instance messages, apart from any window:
// what a stored command line asks for, the key text of a "k" file, the drive file of an "MO"
// message's command text, and the body a second start sends.

#include "core/SecureString.h"

#include <QString>

#include <string>
#include <string_view>

namespace vmq {

// The switches of the stored command line (read through the command-line routines).
struct CommandLineRequest {
    int paramCount = 0;
    bool readOnly = false;       // "r"
    std::string letter;          // "d=": upper case, empty when its first character is no letter
    bool fixedDisk = false;      // "f"
    bool closeLetter = false;    // "u"
    bool quit = false;           // "q"
    bool quitAlways = false;     // "qa"
    bool closeAll = false;       // "ua"
    bool hasPassword = false;    // "p="
    bool hasKeyFile = false;     // "k="
    std::string keyFile;
    std::string driveFile;       // the first parameter, its case as the folder lists it
};

// The switches of the stored command line; the password of "p=" goes to `password`.
CommandLineRequest ReadCommandLineRequest(SecureString& password);

// The key text of a key file: the whole content less leading and trailing blanks and control
// characters, cut to 100 characters. The name may stand for a pipe or a device: at most
// kKeyTextFileLimit bytes are read, within kKeyTextFileTimeoutMs, so a start never hangs on it.
enum class KeyTextFile { Read, Missing, Unreadable };
constexpr size_t kKeyTextFileLimit = 64 * 1024;
constexpr int kKeyTextFileTimeoutMs = 2000;
// `key` is empty unless Read.
[[nodiscard]] KeyTextFile ReadKeyTextFile(const std::string& path, SecureString& key);

// An "MO" message's command text: read-only with " /read ", the letter after " /LW " or " -LW "
// (any case). The drive file is the whole text when it names an existing file, else the text
// before the first of those switches, trimmed and unquoted.
struct MountCommandText {
    std::string driveFile;
    std::string letter;
    bool readOnly = false;
};
MountCommandText ReadMountCommandText(std::string_view text);

// A drive letter as a message or a switch gives it: upper case, empty unless it starts with A..Z.
std::string DriveLetterOf(std::string_view text);

// What a second start says when an argument cannot be handed over: the file's name, never the
// value of a password switch.
QString HandOverRefusedText(const std::string& argument);

// The body a second start sends to the running one: "TF" without parameters, else "PA" and the
// whole command line, encrypted under `key`.
std::string HandOverBody(const std::string& ownCommandLine, int paramCount, std::string_view key);

} // namespace vmq
