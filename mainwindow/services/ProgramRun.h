#pragma once

#include "mainwindow/common/StartupFiles.h"

#include <QString>

#include <cstdint>

namespace vmq {

// What the window found out about this run while it started, and whether it ends now. The frame
// fills it; the areas that need a folder, a version or the end read it.
struct ProgramRun {
    QString ProgramFolder; // ends with "/"
    QString DataFolder; // ends with "/"; empty before the start made it
    QString LauncherFolder; // ends with "/"
    CompanyInfo Company;
    int32_t DriverVersion = 0;
    uint32_t FilterVersion = 0;
    bool FilterLoaded = false;

    bool Closing = false; // the window closes
    bool ClosingAll = false; // every drive is being closed
    bool SessionEnding = false; // the program or the session ends
    bool SilentClose = false; // remote and command-line closes: no message at all

    bool Ending() const { return Closing || ClosingAll || SessionEnding; }
};

} // namespace vmq
