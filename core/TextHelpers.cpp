/*
 * Byte-string helpers for splitting, trimming, searching and reversing UTF-8 text, decoding "$hh"
 * escapes, spelling out byte counts, parsing numbers and command-line switches, drawing random
 * keys and GUIDs, and preparing rich text for Qt labels. Decoded passwords and random keys are
 * built inside SecureString so key material stays in buffers that are wiped. For rich text,
 * WithQtColours first rewrites colour names and then hands the result to WithFontBackgrounds.
 */
#include "core/TextHelpers.h"

#include <QRegularExpression>

#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace vmq {

namespace {

// Bytes are compared as unsigned, so UTF-8 bytes (128 and above) are never trimmed, only control
// characters and the space.
bool isTrimmed(unsigned char c) { return c <= 32; }

std::string trimmedIf(std::string_view s, bool trim) { return trim ? TrimText(s) : std::string(s); }

// Value of one hex digit in either case, or -1 for anything else; decodeDollarHex and
// ParseIntegerText rely on -1 to refuse or stop.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Throws instead of returning fewer bytes, so callers never use an unfilled buffer.
void randomBytes(unsigned char* out, int n)
{
    if (RAND_bytes(out, n) != 1)
        throw std::runtime_error("RandomAlphanumeric: no random bytes from the system");
}

// The decoder writes into any byte sink, so a password never passes through a plain string.
template <typename Sink>
int decodeDollarHex(std::string_view text, Sink& out)
{
    // Three cases per '$': "$$" gives '$', '$' plus two hex digits gives that byte, and '$' plus a
    // non-hex character copies both, the following character being read again as plain text. For
    // example "a$41$$$zz" gives "aA$$zz". A '$' too near the end for its escape is malformed.
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '$') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return -1;
        if (text[i + 1] == '$') {
            out.push_back('$');
            i += 2;
            continue;
        }
        if (i + 2 >= text.size())
            return -1;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi >= 0 && lo >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 3;
        } else {
            out.push_back('$');
            out.push_back(text[i + 1]);
            i += 2;
        }
    }
    // The sink's whole size equals the decoded length only because callers start with an empty
    // sink.
    return static_cast<int>(out.size());
}

struct Units {
    const char *joint, *gbLong, *gbShort, *mbLong, *mbShort, *kbLong, *kbShort, *bLong, *bShort;
};

// Indexed by ByteCountLanguage; the rows differ in the joining word and, for French, in the unit
// names.
const Units kUnits[3] = {
    {" und ", " Gigabyte", " GB", " Megabyte", " MB", " Kilobyte", " KB", " Byte", " B"},
    {" and ", " Gigabyte", " GB", " Megabyte", " MB", " Kilobyte", " KB", " Byte", " B"},
    {" et ", " Gigaoctets", " Go", " Megaoctets", " Mo", " Kilooctets", " Ko", " Octets", " O"},
};

} // namespace

std::string TrimText(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && isTrimmed(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && isTrimmed(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

// The one-character view points at the parameter itself, which lives until SplitByString returns.
StringList TKVStringPlus::SplitByChar(std::string_view text, char delimiter, bool trim)
{
    return SplitByString(text, std::string_view(&delimiter, 1), trim);
}

StringList TKVStringPlus::SplitByString(std::string_view text, std::string_view delimiter, bool trim)
{
    StringList out;
    // Empty text gives no fields, and an empty delimiter gives the whole text as one field. For
    // "a,,b," split at ',' the result is "a", "", "b".
    if (text.empty())
        return out;
    if (delimiter.empty()) {
        out.push_back(trimmedIf(text, trim));
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) {
            if (start < text.size())
                out.push_back(trimmedIf(text.substr(start), trim));
            break;
        }
        out.push_back(trimmedIf(text.substr(start, at - start), trim));
        start = at + delimiter.size();
    }
    return out;
}

std::string TextBefore(std::string_view text, std::string_view delimiter)
{
    // An empty delimiter gives an empty result, while a delimiter that is not found gives the
    // whole text.
    if (delimiter.empty())
        return std::string();
    size_t at = text.find(delimiter);
    return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string TextAfterOrAll(std::string_view text, std::string_view delimiter)
{
    // The whole text comes back when the delimiter is empty or absent; TextAfter below differs
    // only in giving an empty text then.
    size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    return std::string(at == std::string_view::npos ? text : text.substr(at + delimiter.size()));
}

std::string TextAfter(std::string_view text, std::string_view delimiter)
{
    size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + delimiter.size()));
}

int IndexOfTextCI(std::string_view text, const StringList& list)
{
    // Both sides are compared as Qt strings decoded from UTF-8, so case folding covers umlauts
    // too; the result is the index of the first match counted from 0, or -1.
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (size_t i = 0; i < list.size(); ++i)
        if (t.compare(QString::fromStdString(list[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

bool MatchesWildcard(std::string_view pattern, std::string_view text, int startPosition)
{
    // startPosition counts from 1; values of 1 and below start at the first byte, and a start past
    // the end matches against an empty text.
    size_t from = startPosition > 1 ? static_cast<size_t>(startPosition - 1) : 0;
    if (from > text.size())
        from = text.size();
    std::string_view s = text.substr(from);
    // Greedy match with one back-tracking point: star remembers the last '*' and mark how far it
    // has swallowed. For "a*c" against "abbc": 'a' matches, '*' sets mark 1, 'c' fails on 'b'
    // twice and each failure lets the star take one more byte, then 'c' matches and the pattern is
    // used up.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < s.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == s[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Works byte by byte, so a multi-byte UTF-8 character in characters removes each of its bytes
// wherever they occur.
std::string RemoveCharSet(std::string_view text, std::string_view characters)
{
    std::string out;
    for (char c : text)
        if (characters.find(c) == std::string_view::npos)
            out.push_back(c);
    return out;
}

std::string ReverseText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t end = text.size();
    while (end > 0) {
        // A character takes at most four bytes, so the back-step stops after three continuation
        // bytes. For "aä" (61 C3 A4) the first step takes C3 A4 whole, then 61, giving C3 A4 61.
        size_t start = end - 1;
        // Step back over UTF-8 continuation bytes to the start of the character.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            start = end - 1; // not UTF-8 here: one byte
        out.append(text.substr(start, end - start));
        end = start;
    }
    return out;
}

void TrimAtZero(std::string& text)
{
    // Cuts at the first zero byte, dropping it and everything after.
    size_t z = text.find('\0');
    if (z != std::string::npos)
        text.resize(z);
}

int DecodeDollarHex(std::string_view text, SecureString& decoded)
{
    // Wiping empties the sink but keeps its buffer, so the decoder's count is the decoded length.
    decoded.wipe();
    int n = decodeDollarHex(text, decoded);
    if (n < 0)
        decoded.assign(text);
    return n;
}

int DecodeDollarHex(std::string_view text, std::string& decoded)
{
    // The decoding itself goes through a SecureString whose buffer is wiped when it leaves scope;
    // only the result assigned to decoded remains.
    SecureString s;
    int n = DecodeDollarHex(text, s);
    decoded.assign(s.data(), s.size());
    return n;
}

std::string ByteCountToText(int language, bool shortForm, int64_t count)
{
    // Zero and negative counts give an empty text; the recursion below only passes a positive
    // remainder.
    if (count <= 0)
        return std::string();
    // A language outside 0 to 2 falls back to the first row.
    const Units& u = kUnits[(language >= 0 && language <= 2) ? language : 0];
    struct Step {
        int64_t size;
        const char *longName, *shortName;
    } steps[] = {{int64_t(1) << 30, u.gbLong, u.gbShort}, {int64_t(1) << 20, u.mbLong, u.mbShort},
                 {int64_t(1) << 10, u.kbLong, u.kbShort}};
    // The largest unit the count reaches is named and the remainder spelled out recursively. For
    // 1536 in English long form: "1 Kilobyte and 512 Byte"; in short form "1 KB 512 B".
    for (const Step& s : steps) {
        if (count < s.size)
            continue;
        std::string out = std::to_string(count / s.size) + (shortForm ? s.shortName : s.longName);
        int64_t rest = count % s.size;
        if (rest > 0)
            out += (shortForm ? " " : u.joint) + ByteCountToText(language, shortForm, rest);
        return out;
    }
    return std::to_string(count) + (shortForm ? u.bShort : u.bLong);
}

std::string ByteCountToTextDeEn(bool english, bool shortForm, int64_t count)
{
    return ByteCountToText(english ? bclEnglish : bclGerman, shortForm, count);
}

SecureString RandomAlphanumeric(int length)
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    SecureString out;
    unsigned char pool[64];
    // Pools are drawn until length characters exist, since dropped bytes can leave one pool short;
    // a length of 0 or less returns an empty text.
    while (static_cast<int>(out.size()) < length) {
        randomBytes(pool, sizeof pool);
        for (unsigned char b : pool) {
            // 248 = 4 * 62: bytes above it are dropped so that every character is equally likely.
            if (b < 248 && static_cast<int>(out.size()) < length)
                out.push_back(kAlphabet[b % 62]);
        }
    }
    // The pool held key material and is wiped before returning.
    OPENSSL_cleanse(pool, sizeof pool);
    return out;
}

std::string NewGuidText()
{
    unsigned char g[16];
    randomBytes(g, sizeof g);
    g[6] = static_cast<unsigned char>((g[6] & 0x0F) | 0x40); // version 4
    g[8] = static_cast<unsigned char>((g[8] & 0x3F) | 0x80); // RFC 4122 variant
    // Braces, 32 hex digits and four hyphens make 38 characters, so the 40-byte buffer holds them
    // with the terminating zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[0], g[1],
                  g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return buf;
}

StringList ProgramArguments()
{
    StringList args;
    // Reads the argument list Linux exposes for this process, with arguments separated by zero
    // bytes; a file that cannot be opened gives an empty list.
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        all.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t start = 0;
    // Each zero ends one argument; the final zero adds no empty entry, but an empty argument in
    // between stays as an empty string.
    while (start < all.size()) {
        size_t z = all.find('\0', start);
        if (z == std::string::npos)
            z = all.size();
        args.push_back(all.substr(start, z - start));
        start = z + 1;
    }
    return args;
}

bool GetSwitchValue(std::string_view name, int caseMode, std::string& value, const StringList& arguments)
{
    // Only arguments starting with '-' or '/' and holding '=' count; the name lies between the
    // first character and the first '=', so "-Key=a=b" gives name "Key" and value "a=b".
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string_view a = arguments[i];
        if (a.size() < 2 || (a[0] != '-' && a[0] != '/'))
            continue;
        size_t eq = a.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view n = a.substr(1, eq - 1);
        bool same = n.size() == name.size();
        // Any case mode other than 1 compares exactly.
        for (size_t k = 0; same && k < n.size(); ++k)
            same = caseMode == 1 ? std::tolower(static_cast<unsigned char>(n[k])) ==
                                       std::tolower(static_cast<unsigned char>(name[k]))
                                 : n[k] == name[k];
        if (!same)
            continue;
        // The first matching argument wins; its value is cut after a fixed number of bytes.
        value = std::string(a.substr(eq + 1, 666));
        return true;
    }
    return false;
}

bool GetSwitchValue(std::string_view name, int caseMode, std::string& value)
{
    // The argument list is read afresh on every call.
    return GetSwitchValue(name, caseMode, value, ProgramArguments());
}

void DebugLog(std::string_view) {}

int64_t ParseIntegerText(std::string_view text, bool hexadecimal)
{
    // Parsing stops at the first character that is not a digit, so "12ab" reads as 12 in decimal
    // and an empty text as 0. In hexadecimal a '$' or "0x" prefix may follow the minus sign, as in
    // "-$1F" giving -31.
    std::string t = TrimText(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && t[i] == '-') {
        negative = true;
        ++i;
    }
    if (hexadecimal && i < t.size() && t[i] == '$')
        ++i;
    else if (hexadecimal && t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X'))
        i += 2;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        int d = hexadecimal ? hexValue(t[i]) : (t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : -1);
        if (d < 0)
            break;
        v = v * (hexadecimal ? 16 : 10) + d;
    }
    return negative ? -v : v;
}

QString FormatPlaceholders(const QString& text, const QStringList& values)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == '%') {
            qsizetype j = i + 1;
            // Only ASCII digits count, since QChar::isDigit also accepts digits of other scripts.
            // A number without a value, "%0" or a bare '%' falls through: the '%' is copied and
            // its digits follow as plain text, so "%7" with three values stays "%7".
            while (j < text.size() && text[j].isDigit() && text[j].unicode() < 128)
                ++j;
            bool ok = false;
            int n = j > i + 1 ? text.mid(i + 1, j - i - 1).toInt(&ok) : 0;
            if (ok && n >= 1 && n <= values.size()) {
                out += values[n - 1];
                i = j;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

} // namespace vmq

namespace vmq {

namespace {

// For example <font color="#ffffff" bgcolor="#000080"> becomes <font color="#ffffff"
// style="background-color:#000080">; with an existing style="x" the colour goes to its front,
// giving style="background-color:#000080;x". Only the first bgcolor in a tag is moved.
QString WithFontBackgrounds(const QString& html)
{
    // Qt's rich text knows no "bgcolor" on a font tag and would draw its white writing on the
    // window's grey; as the tag's style Qt draws it.
    static const QRegularExpression fontTag(QStringLiteral("<font\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression background(
        QStringLiteral("\\s+bgcolor\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style(QStringLiteral("\\bstyle\\s*=\\s*\""), QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& tag : fontTag.globalMatch(html)) {
        QString text = tag.captured();
        const QRegularExpressionMatch colour = background.match(text);
        if (colour.hasMatch()) {
            // Only one of the three groups matches, according to the value's quoting, so joining
            // them yields the bare value.
            const QString value = colour.captured(1) + colour.captured(2) + colour.captured(3);
            text.remove(colour.capturedStart(), colour.capturedLength());
            const QRegularExpressionMatch own = style.match(text);
            // Without a style attribute a new one goes just before the tag's closing '>'.
            if (own.hasMatch())
                text.insert(own.capturedEnd(), "background-color:" + value + ";");
            else
                text.insert(text.size() - 1, " style=\"background-color:" + value + "\"");
        }
        // Text between tags is copied unchanged, and whatever follows the last tag is added on
        // return.
        result += html.mid(done, tag.capturedStart() - done) + text;
        done = tag.capturedEnd();
    }
    return result + html.mid(done);
}

} // namespace

QString WithQtColours(const QString& html)
{
    // The standard colour names the texts were written with, as "#rrggbb".
    static const std::pair<const char*, const char*> names[] = { { "clblack", "#000000" },
        { "clmaroon", "#800000" }, { "clgreen", "#008000" }, { "clolive", "#808000" }, { "clnavy", "#000080" },
        { "clpurple", "#800080" }, { "clteal", "#008080" }, { "clgray", "#808080" }, { "clsilver", "#c0c0c0" },
        { "clred", "#ff0000" }, { "cllime", "#00ff00" }, { "clyellow", "#ffff00" }, { "clblue", "#0000ff" },
        { "clfuchsia", "#ff00ff" }, { "claqua", "#00ffff" }, { "clwhite", "#ffffff" } };
    QString result = html;
    // Only the double-quoted form is rewritten. Since bgcolor="clnavy" contains color="clnavy",
    // background names become hex here too, before WithFontBackgrounds moves them into the style,
    // so this order must stay.
    for (const auto& [name, value] : names)
        result.replace(QString("color=\"%1\"").arg(QLatin1String(name)), QString("color=\"%1\"").arg(QLatin1String(value)),
            Qt::CaseInsensitive);
    return WithFontBackgrounds(result);
}

} // namespace vmq
