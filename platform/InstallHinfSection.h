#pragma once

namespace vmq {

// Runs one section of an INF file, as the setup service does: "<section> <flags> <inf path>",
// the path relative to the current folder. Handles CopyFiles/DelFiles and, in the section's
// ".Services" part, AddService/DelService. Reports nothing, as its callers check nothing.
void InstallHinfSection(void* window, void* instance, const char* commandLine, int show);

} // namespace vmq
