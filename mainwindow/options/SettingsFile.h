#pragma once

#include <QString>

#include <memory>

namespace vmq {

class IniFile;

// Opens the program's settings file. A file that is not a settings file any more (binary bytes,
// cut off in the middle of a line) would otherwise be read as a few stray keys and then be
// overwritten by the next save; it is moved aside as "<name>.bad" and the program starts from
// the defaults, so the user can still look at what was there.
class SettingsFile {
public:
    // The settings object, auto-save on; never null. `quarantined` receives the path the damaged
    // file was moved to, empty when nothing was moved.
    static std::unique_ptr<IniFile> Open(const QString& path, QString* quarantined = nullptr);
    // True when the bytes read as an INI file: text without zero bytes, valid UTF-8, and every
    // line blank, a comment, a closed section header or a key line.
    static bool IsParsable(const std::string& bytes);
    // The first free name of "<path>.bad", "<path>.bad.1", ...
    static QString QuarantinePath(const QString& path);
};

} // namespace vmq
