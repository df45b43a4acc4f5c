#pragma once

// Where the minifilter finds the letter table and puts its port. Everything follows
// VMQ_SYSTEM_ROOT when it is set, as for the rest of the suite.

#include <string>

namespace vmqf {

std::string systemRoot();               // $VMQ_SYSTEM_ROOT, else /var/lib/vmquor
std::string runtimeFolder();            // <root>/run, else /run/vmquor
std::string portFolder();               // <runtime>/ports
std::string portPath();                 // <runtime>/ports/VMQuorFltPort
// The mount point a letter names in <root>/dosdevices; "/" for C; empty when free.
std::string letterMountPoint(char letter);
char upperLetter(char letter);          // 0 when not a letter

} // namespace vmqf
