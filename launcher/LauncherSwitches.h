#pragma once

#include <string>
#include <vector>

namespace vmq {

// The launcher's command line: plain switches match whole, valued ones are name=value; names
// after "-" or "/" in any case; a value is at most 666 characters.
struct LauncherSwitches {
    bool autoStart = false;      // s
    bool lastLetter = false;     // ts
    bool noWarning = false;      // nw
    bool noExplorer = false;     // se
    bool fixedDisk = false;      // f
    bool readOnly = false;       // r
    bool skipSizeTest = false;   // i
    bool driverHandedOver = false; // y
    bool temporaryCopy = false;  // c
    bool elevated = false;       // elev=
    std::string driveFile;       // v=, empty when none or not found
    std::string wantedLetter;    // d=, only when non-empty
    std::string keyFile;         // k=, only when the file exists

    // `arguments` without the program itself; `programFolder` with its trailing "/".
    static LauncherSwitches Parse(const std::vector<std::string>& arguments, const std::string& programFolder);
};

// The switches a glued launcher hands to the temporary copy of its bare executable; every
// switch is followed by a blank, the text begins with one.
struct CopyHandOver {
    bool sizeTested = false;       // this instance made the own-size test (no "i")
    bool temporaryDriver = false;  // this instance loaded the driver for the session
};
std::string CopyCommandLineSwitches(const LauncherSwitches& switches, const CopyHandOver& handOver,
                                    const std::string& ownExecutable);
// The same, split as the copy's parser will see it (quotes removed).
std::vector<std::string> CopyArguments(const LauncherSwitches& switches, const CopyHandOver& handOver,
                                       const std::string& ownExecutable);

} // namespace vmq
