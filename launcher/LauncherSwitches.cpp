/*
 * Turns the launcher's command line into a LauncherSwitches value, and turns that value back into
 * the argument list that a temporary copy of the launcher is started with. Parse reads each
 * argument once, so a repeated switch keeps its last value. It resolves the drive file only after
 * the loop, against the program folder when the name is relative. CopyArguments rebuilds the
 * switches from the parsed value plus the hand-over flags, and CopyCommandLineSwitches joins that
 * same list into one line, so both forms carry the same switches in the same order.
 */
#include "launcher/LauncherSwitches.h"

#include <cctype>
#include <sys/stat.h>

namespace vmq {

namespace {

// Lower-cases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values; "-NW" thus matches "nw".
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isFile(const std::string& path)
{
    struct stat st {};
    // An empty path is false without calling stat; a directory or a missing path is also false, as
    // only regular files count.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

LauncherSwitches LauncherSwitches::Parse(const std::vector<std::string>& arguments, const std::string& programFolder)
{
    LauncherSwitches s;
    std::string driveFile;
    for (const std::string& argument : arguments) {
        // Anything shorter than two characters, or not led by '-' or '/', is skipped, so a lone
        // "-" or a bare file name is ignored rather than refused.
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/'))
            continue;
        const std::string body = argument.substr(1);
        const size_t eq = body.find('=');
        // No '=' makes a plain switch; an unknown name matches no branch and is dropped.
        if (eq == std::string::npos) {
            const std::string name = lower(body);
            if (name == "s") s.autoStart = true;
            else if (name == "ts") s.lastLetter = true;
            else if (name == "nw") s.noWarning = true;
            else if (name == "se") s.noExplorer = true;
            else if (name == "f") s.fixedDisk = true;
            else if (name == "r") s.readOnly = true;
            else if (name == "i") s.skipSizeTest = true;
            else if (name == "y") s.driverHandedOver = true;
            else if (name == "c") s.temporaryCopy = true;
            continue;
        }
        const std::string name = lower(body.substr(0, eq));
        // Everything after the first '=' is the value, so "-d=a=b" gives "a=b"; substr caps it at
        // 666 characters.
        const std::string value = body.substr(eq + 1, 666);
        // Only stored here: the drive file is looked up once all arguments are read.
        if (name == "v") driveFile = value;
        else if (name == "d") s.wantedLetter = value;
        else if (name == "k") s.keyFile = isFile(value) ? value : std::string();
        else if (name == "elev") s.elevated = true;
    }
    // A name not found from the working directory is tried beside the program, e.g. "x.vmq" with
    // programFolder "/media/s/" becomes "/media/s/x.vmq"; an absolute path gets no second try, and
    // a name found nowhere leaves driveFile empty.
    if (!driveFile.empty()) {
        if (isFile(driveFile))
            s.driveFile = driveFile;
        else if (driveFile[0] != '/' && isFile(programFolder + driveFile))
            s.driveFile = programFolder + driveFile;
    }
    return s;
}

std::vector<std::string> CopyArguments(const LauncherSwitches& s, const CopyHandOver& handOver,
                                       const std::string& ownExecutable)
{
    std::vector<std::string> a;
    if (s.autoStart) a.push_back("-s");
    if (s.lastLetter) a.push_back("-ts");
    if (s.noWarning) a.push_back("-nw");
    if (s.fixedDisk) a.push_back("-f");
    // sizeTested comes from this instance, so the copy skips the test that was already made.
    if (handOver.sizeTested) a.push_back("-i");
    if (s.readOnly) a.push_back("-r");
    if (handOver.temporaryDriver) a.push_back("-y");
    if (s.noExplorer) a.push_back("-se");
    // "-c" is always passed, marking the started program as the temporary copy.
    a.push_back("-c");
    if (!s.wantedLetter.empty()) a.push_back("-d=" + s.wantedLetter);
    // Tested again, so a key file removed since Parse is not handed on.
    if (isFile(s.keyFile)) a.push_back("-k=" + s.keyFile);
    // The copy's drive file is this executable, behind which the drive lies.
    a.push_back("-v=" + ownExecutable);
    return a;
}

std::string CopyCommandLineSwitches(const LauncherSwitches& s, const CopyHandOver& handOver,
                                    const std::string& ownExecutable)
{
    std::string line = " ";
    for (const std::string& argument : CopyArguments(s, handOver, ownExecutable)) {
        const size_t eq = argument.find('=');
        // Only the two path values are quoted, e.g. "-v=/a b/x" becomes -v="/a b/x" followed by a
        // blank; every other switch goes in bare.
        if (eq != std::string::npos && (argument.starts_with("-k=") || argument.starts_with("-v=")))
            line += argument.substr(0, eq + 1) + "\"" + argument.substr(eq + 1) + "\" ";
        else
            line += argument + " ";
    }
    return line;
}

} // namespace vmq
