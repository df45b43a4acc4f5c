#pragma once

// Text as the minifilter compares it: UTF-16 on the wire, UTF-8 in the kernel's names,
// wide characters upper-cased one to one for every comparison.

#include <string>

namespace vmqf {

std::u16string fieldText(const char16_t* field, size_t units); // up to the first zero
std::string utf8(const std::u16string& text);
std::u16string utf16(const std::string& text);
std::wstring wide(const std::string& utf8Text);
std::wstring upperWide(const std::wstring& text);
std::wstring upperWide(const std::string& utf8Text);
std::string utf8(const std::wstring& text);

} // namespace vmqf
