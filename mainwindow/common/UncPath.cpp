/*
 * Tests a path for the network form. It needs a double backslash, then either the long-path UNC
 * prefix or a server name. The server name must use ASCII letters, digits and dashes, with at
 * least one letter or dash. A backslash and a share name without any of the forbidden characters
 * must follow.
 */
#include "mainwindow/common/UncPath.h"

#include <cctype>

namespace vmq {

bool IsUncPath(std::string_view path)
{
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\')
        return false;
    size_t pos;
    if (path.substr(0, 7) == "\\\\?\\UNC") {
        pos = 7;
    } else {
        pos = 2;
        bool hasLetterOrDash = false;
        size_t start = pos;
        while (pos < path.size() && path[pos] != '\\') {
            const unsigned char c = static_cast<unsigned char>(path[pos]);
            const bool letter = c < 128 && std::isalpha(c);
            if (!letter && !(c < 128 && std::isdigit(c)) && c != '-')
                return false;
            if (letter || c == '-')
                hasLetterOrDash = true;
            ++pos;
        }
        if (pos == start || !hasLetterOrDash)
            return false;
    }
    // A bare server such as \\server, with no backslash after it, fails here.
    if (pos >= path.size() || path[pos] != '\\')
        return false;
    ++pos;
    static constexpr std::string_view forbidden = "\"'*+,/:;<=>?[]|";
    while (pos < path.size() && path[pos] != '\\') {
        if (forbidden.find(path[pos]) != std::string_view::npos)
            return false;
        ++pos;
    }
    return true;
}

} // namespace vmq
