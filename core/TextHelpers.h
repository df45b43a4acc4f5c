#pragma once

#include "core/SecureString.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

using StringList = std::vector<std::string>;

// Texts are 8-bit (UTF-8) strings; positions are counted from 1. "Trim" removes the characters
// with codes 0 to 32 at both ends.
std::string TrimText(std::string_view text);

class TKVStringPlus {
public:
    // Empty fields between delimiters stay; a trailing delimiter adds no empty last field.
    static StringList SplitByChar(std::string_view text, char delimiter, bool trim);
    static StringList SplitByString(std::string_view text, std::string_view delimiter, bool trim);
};

std::string TextBefore(std::string_view text, std::string_view delimiter);
std::string TextAfterOrAll(std::string_view text, std::string_view delimiter);
std::string TextAfter(std::string_view text, std::string_view delimiter);
int IndexOfTextCI(std::string_view text, const StringList& list);
bool MatchesWildcard(std::string_view pattern, std::string_view text, int startPosition = 1);
std::string RemoveCharSet(std::string_view text, std::string_view characters);
std::string ReverseText(std::string_view text); // by characters, so umlauts stay whole
void TrimAtZero(std::string& text);

// "$hh" escapes and "$$"; the length of the result, or -1 (and the text unchanged) when malformed.
int DecodeDollarHex(std::string_view text, SecureString& decoded);
int DecodeDollarHex(std::string_view text, std::string& decoded);

enum ByteCountLanguage { bclGerman = 0, bclEnglish = 1, bclFrench = 2 };
std::string ByteCountToText(int language, bool shortForm, int64_t count);
std::string ByteCountToTextDeEn(bool english, bool shortForm, int64_t count);

// Letters and digits drawn from the system's random generator, unbiased; key material.
SecureString RandomAlphanumeric(int length);
std::string NewGuidText();

// -name=value or /name=value among the program's arguments (the first argument, the program,
// is not looked at). Case mode 0 compares the name exactly, 1 ignores case.
bool GetSwitchValue(std::string_view name, int caseMode, std::string& value);
bool GetSwitchValue(std::string_view name, int caseMode, std::string& value, const StringList& arguments);
StringList ProgramArguments();

void DebugLog(std::string_view text);
int64_t ParseIntegerText(std::string_view text, bool hexadecimal);

// Fills "%1".."%n" in one pass over the text: a value is never expanded again, and "%10" is the
// tenth value. A placeholder without a value stays as it is.
QString FormatPlaceholders(const QString& text, const QStringList& values);
template <typename... Ts>
QString FormatPlaceholders(const QString& text, const Ts&... values)
{
    return FormatPlaceholders(text, QStringList{QVariant::fromValue(values).toString()...});
}

// The maker's colour names in rich text ("clred", "clnavy", ...) turned into values Qt's rich
// text knows, and a font tag's background colour ("bgcolor") into its style; other colours and
// the text itself stay as they are. Every text with such markup passes here before it is shown.
QString WithQtColours(const QString& html);

} // namespace vmq
