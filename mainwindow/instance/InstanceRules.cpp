/*
 * Turns the stored command line, key files, "MO" command texts and hand-over messages into plain
 * values, with no window involved. Case-insensitive matching upper-cases ASCII letters only, so
 * both the text and each needle are upper-cased before a plain find. Secrets are held in
 * SecureString, and the std::string copies that carried them are zeroed after use.
 */
#include "mainwindow/instance/InstanceRules.h"

#include "core/CommandLine.h"
#include "core/SecretFile.h"
#include "core/TextHelpers.h"
#include "crypto/InstanceMessage.h"

#include <QString>

#include <array>
#include <sys/stat.h>

namespace vmq {

namespace {

// Only a..z change. Every byte of a multi-byte UTF-8 character is 0x80 or above and passes through
// untouched, so the length never changes and a position found in the upper copy holds in the
// original.
std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    // An empty path is refused before stat is called; directories and devices fail the S_ISREG
    // test.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first of `needles` in `text`, ignoring case; npos when none.
size_t findIgnoringCase(const std::string& upperText, std::string_view needle)
{
    return upperText.find(upperAscii(needle));
}

} // namespace

std::string DriveLetterOf(std::string_view text)
{
    // Example: "e:" gives "E", while "7" or "" gives an empty string.
    std::string letter = upperAscii(text);
    if (letter.empty() || letter[0] < 'A' || letter[0] > 'Z')
        return {};
    return letter.substr(0, 1);
}

CommandLineRequest ReadCommandLineRequest(SecureString& password)
{
    CommandLineRequest r;
    r.paramCount = StoredParamCount();
    r.readOnly = FindSwitch("r");
    std::string value;
    if (GetStoredSwitchValue("d", true, value))
        r.letter = DriveLetterOf(value);
    r.fixedDisk = FindSwitch("f");
    r.closeLetter = FindSwitch("u");
    r.quit = FindSwitch("q");
    r.quitAlways = FindSwitch("qa");
    r.closeAll = FindSwitch("ua");
    // Wiped first, so a line without "p=" leaves no password behind from an earlier call.
    password.wipe();
    if (GetStoredSwitchValue("p", true, value)) {
        r.hasPassword = true;
        password.assign(value);
        // The plain copy is zeroed once the secret sits in the SecureString.
        std::fill(value.begin(), value.end(), '\0');
    }
    if (GetStoredSwitchValue("k", true, value)) {
        r.hasKeyFile = true;
        r.keyFile = value;
    }
    // Only the first parameter counts, and FixFileNameCase gives it the case the folder lists.
    if (r.paramCount > 0)
        r.driveFile = FixFileNameCase(StoredParamStr(1));
    return r;
}

KeyTextFile ReadKeyTextFile(const std::string& path, SecureString& key)
{
    key.wipe();
    SecureString content;
    // Past the limit only blanks could be dropped before the key's 100 characters; a longer
    // file (or an endless device) counts with its first part.
    switch (ReadSecretInput(path, kKeyTextFileLimit, kKeyTextFileTimeoutMs, content)) {
    case SecretFileRead::Ok:
    case SecretFileRead::TooLong:
        break;
    case SecretFileRead::Missing:
        return KeyTextFile::Missing;
    default:
        return KeyTextFile::Unreadable;
    }
    std::string_view text = content.view();
    size_t first = 0, last = text.size();
    // Bytes up to 32 (space and control characters) are cut from both ends. A file holding only
    // such bytes ends empty and still returns Read.
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    text = text.substr(first, last - first);
    // 100 characters, not bytes: a UTF-8 character is never cut in half.
    size_t end = 0;
    // Each step takes one lead byte and its continuation bytes (10xxxxxx). Example: "äb" is C3 A4
    // 62, so the first step ends at 2 and the second at 3.
    for (int count = 0; end < text.size() && count < 100; ++count) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    key.assign(text.substr(0, end));
    return KeyTextFile::Read;
}

MountCommandText ReadMountCommandText(std::string_view text)
{
    MountCommandText m;
    const std::string whole(text);
    const std::string upper = upperAscii(text);
    m.readOnly = findIgnoringCase(upper, " /read ") != std::string::npos;
    size_t lw = findIgnoringCase(upper, " /LW ");
    if (lw == std::string::npos)
        lw = findIgnoringCase(upper, " -LW ");
    // " /LW " has five characters, so lw + 5 is the first character after it; the test makes sure
    // such a character exists. Example: "x.vmq /LW e" gives "E".
    if (lw != std::string::npos && lw + 5 < whole.size())
        m.letter = DriveLetterOf(whole.substr(lw + 5, 1));
    // A file name that itself contains " /read " or " /LW " is taken whole, before any cutting.
    if (isRegularFile(whole)) {
        m.driveFile = whole;
        return m;
    }
    size_t cut = whole.size();
    for (std::string_view marker : { " /read ", " /LW ", " -LW " })
        cut = std::min(cut, findIgnoringCase(upper, marker));
    std::string file = TrimText(whole.substr(0, cut));
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
        file = TrimText(file.substr(1, file.size() - 2));
    m.driveFile = file;
    return m;
}

QString HandOverRefusedText(const std::string& argument)
{
    std::string password;
    // The argument is read as a "p" switch. Its value is zeroed at once, and the message never
    // shows it.
    if (GetSwitchValue("p", 1, password, { std::string(), argument })) {
        std::fill(password.begin(), password.end(), '\0');
        return QString::fromUtf8("Das Passwort (\"p=\") enthält ein Anführungszeichen (\") und kann nicht an das "
                                 "laufende Velmorande Quor übergeben werden.");
    }
    return QString::fromUtf8("\"%1\"\r\nkann nicht an das laufende Velmorande Quor übergeben werden, weil der Name "
                             "ein Anführungszeichen (\") enthält. Benennen Sie die Datei bitte um.")
        .arg(QString::fromStdString(argument).toHtmlEscaped());
}

std::string HandOverBody(const std::string& ownCommandLine, int paramCount, std::string_view key)
{
    // All four fields are always sent; without parameters, no command line goes along.
    if (paramCount == 0)
        return EncodeInstanceMessage({ "TF", "NNN", "NN", "NN" }, key);
    return EncodeInstanceMessage({ "PA", ownCommandLine, "NNN", "NN" }, key);
}

} // namespace vmq
