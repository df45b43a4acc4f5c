#pragma once

// The messages the filter library sends to the minifilter's port (contracts/FilterWire.h).

#include "contracts/FilterWire.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vmq::filter {

using namespace vmqc::filter;

std::u16string toU16(const char16_t* text); // null = empty
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);

// Simple one-to-one Unicode upper-casing, as the system's CharUpper does (no "SS" for "ß").
std::u16string upperCased(const std::u16string& text);
// Only 'a' to 'z' change.
char16_t upperLetter(char16_t letter);

// The program path of commands 0 and 1: patterns stay as given; "X:\..." becomes the drive's
// mount point with the rest behind it; a native path is resolved. 0 or an HRESULT.
int32_t programPathForRecord(const std::u16string& path, std::u16string* kernelPath);

// Messages ready to send; 0 or an HRESULT (nothing is to be sent then).
int32_t buildProcessAccessMessage(Command command, const char16_t* path, char16_t letter, uint32_t flags,
                                  ProcessAccessMessage* message);
int32_t buildReparseMessage(Command command, const char16_t* first, const char16_t* second,
                            ReparseMessage* message);
ReparseMessage buildRemoveForDriveMessage(char16_t letter);
FilterMessageHeader bareHeader(Command command);

} // namespace vmq::filter
