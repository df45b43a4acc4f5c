/*
 * Turns the library's arguments into the packed structures the minifilter expects. Paths are
 * converted between UTF-16 and UTF-8 with Qt, upper-cased code point by code point, and copied
 * into fixed 260-unit fields. Each builder zeroes the whole message first, so unused units,
 * terminators and reserved fields go out as zero. Builders return 0, or an HRESULT that says why
 * nothing should be sent.
 */
#include "filterlib/FilterMessages.h"

#include "platform/DriveLetters.h"

#include <QChar>
#include <QString>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace vmq::filter {

std::u16string toU16(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::string toUtf8(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::u16string fromUtf8(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

std::u16string upperCased(const std::u16string& text)
{
    std::u16string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        // A valid surrogate pair is upper-cased as one code point and written back only if the
        // result still needs two units; either way both units are skipped. Results of another
        // length are dropped, so the string keeps its length and a size check made before
        // upper-casing still holds.
        if (QChar::isHighSurrogate(c) && i + 1 < out.size() && QChar::isLowSurrogate(out[i + 1])) {
            const char32_t up = QChar::toUpper(QChar::surrogateToUcs4(c, out[i + 1]));
            if (QChar::requiresSurrogates(up)) {
                out[i] = QChar::highSurrogate(up);
                out[i + 1] = QChar::lowSurrogate(up);
            }
            ++i;
            continue;
        }
        // A single unit changes only when its upper case fits in one unit; for example u'é'
        // becomes u'É'.
        const char32_t up = QChar::toUpper(static_cast<char32_t>(c));
        if (!QChar::requiresSurrogates(up))
            out[i] = static_cast<char16_t>(up);
    }
    return out;
}

char16_t upperLetter(char16_t letter)
{
    return (letter >= u'a' && letter <= u'z') ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
}

namespace {

std::string resolvedIfPossible(const std::string& path)
{
    char buffer[PATH_MAX];
    // realpath needs a path that exists; when it fails, the path is kept as given and unresolved.
    if (::realpath(path.c_str(), buffer))
        return buffer;
    return path;
}

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Copies a path into a field and upper-cases it; false when it does not fit.
bool fillPathField(const std::u16string& path, char16_t (&field)[kPathUnits])
{
    // 259 units is the most that fits, because with kPathUnits 260 the last unit must stay the
    // zero terminator.
    if (path.size() > static_cast<size_t>(kPathUnits - 1))
        return false;
    const std::u16string up = upperCased(path);
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, up.data(), up.size() * sizeof(char16_t));
    return true;
}

} // namespace

int32_t programPathForRecord(const std::u16string& path, std::u16string* kernelPath)
{
    // Paths with * or ? are kept literally, since realpath cannot resolve patterns.
    if (path.find_first_of(u"*?") != std::u16string::npos) {
        *kernelPath = path;
        return 0;
    }
    if (!path.empty() && path[0] == u'/') {
        *kernelPath = fromUtf8(resolvedIfPossible(toUtf8(path)));
        return 0;
    }
    // Example: "c:\Tools\a.exe" with mount point "/mnt/c/" gives device "/mnt/c" and rest
    // "/Tools/a.exe", so the result is "/mnt/c/Tools/a.exe", resolved if it exists. A bare "c:"
    // gives just the mount point.
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == u':') {
        std::string device = DriveLetters::mountPoint(static_cast<char>(path[0]));
        if (device.empty())
            return kInvalidDrive;
        std::string rest = toUtf8(path.substr(2));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        if (!device.empty() && device.back() == '/' && !rest.empty() && rest.front() == '/')
            device.pop_back();
        *kernelPath = fromUtf8(resolvedIfPossible(device + rest));
        return 0;
    }
    *kernelPath = path;
    return 0;
}

int32_t buildProcessAccessMessage(Command command, const char16_t* path, char16_t letter, uint32_t flags,
                                  ProcessAccessMessage* message)
{
    std::memset(message, 0, sizeof(*message));
    message->Header.Command = command;
    message->Record.DriveLetter = upperLetter(letter);
    // Flags travel only with the add command; every other command carries 0.
    message->Record.Flags = command == cmdAddAccessFlagsForProcess ? flags : 0;
    if (command == cmdRemoveAccessFlagsForDrive)
        return 0;
    std::u16string kernel;
    if (const int32_t hr = programPathForRecord(toU16(path), &kernel))
        return hr;
    return fillPathField(kernel, message->Record.Path) ? 0 : kPathTooLong;
}

int32_t buildReparseMessage(Command command, const char16_t* first, const char16_t* second,
                            ReparseMessage* message)
{
    std::memset(message, 0, sizeof(*message));
    message->Header.Command = command;
    if (!fillPathField(toU16(first), message->Paths.First))
        return kPathTooLong;
    if (!fillPathField(toU16(second), message->Paths.Second))
        return kPathTooLong;
    return 0;
}

ReparseMessage buildRemoveForDriveMessage(char16_t letter)
{
    ReparseMessage message;
    std::memset(&message, 0, sizeof(message));
    message.Header.Command = cmdRemoveReparseDataForDrive;
    // The drive letter goes into the first unit of Second, while First stays all zero.
    message.Paths.Second[0] = upperLetter(letter);
    return message;
}

FilterMessageHeader bareHeader(Command command) { return FilterMessageHeader{command, 0}; }

} // namespace vmq::filter
