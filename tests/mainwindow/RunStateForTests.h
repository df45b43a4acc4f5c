#pragma once

// This run as a test sets it: where the start and the end stand, the program folder and the
// settings file.

#include "mainwindow/services/RunState.h"

namespace vmqtest {

struct RunStateForTests : vmq::RunState {
    bool inStartup = false, activated = true, closing = false, paused = false;
    QString programFolder;
    const vmq::IniFile* settings = nullptr;

    bool InStartup() const override { return inStartup; }
    bool ActivatedOnce() const override { return activated; }
    bool Closing() const override { return closing; }
    bool VolumeEventsPaused() const override { return paused; }
    QString ProgramFolder() const override { return programFolder; }
    const vmq::IniFile* Settings() const override { return settings; }
};

} // namespace vmqtest
