#pragma once

// The command line the main program acts on, kept as one text: at start the process's own
// line, later a line that a second start handed over. Every lookup reads this stored text.
//   SetStoredCommandLine(OwnCommandLine());
//   if (FindSwitch("ua")) ...;  std::string letter; GetStoredSwitchValue("d", true, letter);
// Tokens are separated by characters 1..32; a double quote opens a run that ends at the next
// one, blanks inside it included; the quotes themselves are dropped, empty pairs skipped.

#include "core/TextHelpers.h"

#include <string>
#include <string_view>

namespace vmq {

void SetStoredCommandLine(std::string line);
const std::string& StoredCommandLine();

// Reads one token from `line` at `position`; returns the position after it. An empty token
// means the end of the line.
size_t NextCommandLineToken(std::string_view line, size_t position, std::string& token);
// Every token of the line, the program's name first.
StringList SplitCommandLine(std::string_view line);
// The inverse: each argument quoted when it holds characters 1..32 (or is empty).
std::string JoinCommandLine(const StringList& arguments);
// This process: the program file, then its arguments.
std::string OwnCommandLine();
// The program file as the system reports it (/proc/self/exe).
std::string OwnProgramPath();

// 0: the program file; 1..: the parameters of the stored line; past the end: empty.
std::string StoredParamStr(int index);
int StoredParamCount();
// A parameter whose first character is one of `chars` (any, when `chars` is empty) and whose
// rest equals `name`; by default ignoring case.
bool FindSwitch(std::string_view name, std::string_view chars = "-/", bool ignoreCase = true);
// The first "-name=value" or "/name=value" parameter of the stored line; value at most 666 characters.
bool GetStoredSwitchValue(std::string_view name, bool ignoreCase, std::string& value);

// The path with its last element as the folder lists the file (a file system that ignores
// case answers for "DRIVE.VMQ" what it stores as "Drive.vmq"); unchanged when nothing matches.
std::string FixFileNameCase(const std::string& path);

} // namespace vmq
