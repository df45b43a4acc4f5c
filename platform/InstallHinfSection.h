#pragma once

#include <string>

namespace vmq {

enum class HinfResult {
    Done,
    BadCommand, // no section named
    NoInf,      // the INF file cannot be read, or holds no section
    BadData,    // no such section, a value that is no number, a file name that leaves its folder
    Failed,     // a file or service operation failed
};

// Runs one section of an INF file, as the setup service does: "<section> <flags> <inf path>",
// the path relative to the current folder. Handles CopyFiles/DelFiles and, in the section's
// ".Services" part, AddService/DelService. Throws nothing: every failure is written to standard
// error; the first one is the result, with its text in `error`, and the run goes on with the
// other entries (a service whose settings are no numbers is not made).
[[nodiscard]] HinfResult RunHinfSection(const char* commandLine, std::string* error = nullptr);

// The same with the setup service's signature, which reports nothing.
void InstallHinfSection(void* window, void* instance, const char* commandLine, int show);

} // namespace vmq
