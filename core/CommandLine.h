#pragma once

// The command line the main program acts on, kept as its parameters: at start the process's
// own arguments as the system handed them, later the line that a second start handed over,
// split once. Every lookup reads these stored parameters.
//   SetStoredArguments(OwnArguments());
//   if (FindSwitch("ua")) ...;  std::string letter; GetStoredSwitchValue("d", true, letter);
// In a line, tokens are separated by characters 1..32; a double quote opens a run that ends at
// the next one, blanks inside it included; the quotes themselves are dropped, empty pairs
// skipped. A line has no escape, so an argument that holds a double quote cannot be written
// into one.

#include "core/TextHelpers.h"

#include <string>
#include <string_view>

namespace vmq {

// A line handed over by a second start: its tokens become the stored parameters.
void SetStoredCommandLine(std::string_view line);
// Arguments as the system handed them (the program first); empty ones are no parameters.
void SetStoredArguments(StringList arguments);
const StringList& StoredArguments();

// Reads one token from `line` at `position`; returns the position after it. An empty token
// means the end of the line.
size_t NextCommandLineToken(std::string_view line, size_t position, std::string& token);
// Every token of the line, the program's name first.
StringList SplitCommandLine(std::string_view line);
// The inverse: each argument quoted when it holds characters 1..32 (or is empty). False when an
// argument holds a double quote: no line splits back into it (`refused` is then its index).
[[nodiscard]] bool JoinCommandLine(const StringList& arguments, std::string& line, size_t* refused = nullptr);
// This process: the program file, then its arguments as the system handed them.
StringList OwnArguments();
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
