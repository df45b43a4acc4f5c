#pragma once

#include <string>

namespace vmq {

// A name (file, folder, drive label) put into rich text: its characters, never markup; what
// QString::toHtmlEscaped does for the window's QStrings.
inline std::string HtmlText(const std::string& name)
{
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        default: text += c;
        }
    }
    return text;
}

} // namespace vmq
