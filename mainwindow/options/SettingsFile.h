#pragma once

#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace vmq {

class IniFile;

// Opens the program's settings file. A file with damaged lines (binary bytes, text that is not
// UTF-8, a line cut off in the middle) is read as an INI reader reads it: each readable line
// counts, a damaged one is skipped. Before anything is saved over it, the file is kept as it was
// as "<name>.bad", so the user can still look at what was there.
class SettingsFile {
public:
    // The settings object, auto-save on; never null. `quarantined` receives the path the damaged
    // file was copied to, empty when nothing was kept aside.
    static std::unique_ptr<IniFile> Open(const QString& path, QString* quarantined = nullptr);
    // True when the bytes read as an INI file: every line readable.
    static bool IsParsable(const std::string& bytes);
    // A line (with its line end) that is text without zero bytes, valid UTF-8, and blank, a
    // comment, a closed section header or a key line.
    static bool IsReadableLine(std::string_view line);
    // The readable lines of the bytes, in their order, each with its line end.
    static std::string ReadableLines(const std::string& bytes);
    // The first free name of "<path>.bad", "<path>.bad.1", ...
    static QString QuarantinePath(const QString& path);
};

} // namespace vmq
