#pragma once

// What the window knows of this run and the areas read: where its start and its end stand, the
// program folder and the settings file. The frame implements it once and hands it by reference.

#include <QString>

namespace vmq {

class IniFile;

class RunState {
public:
    virtual ~RunState() = default;

    virtual bool InStartup() const = 0; // the start-up checks are still running
    virtual bool ActivatedOnce() const = 0; // the window has been shown once
    // The program is closing: no event starts anything new.
    virtual bool Closing() const = 0;
    // The program ends, closes all drives in an emergency or hands over to an elevated restart.
    virtual bool VolumeEventsPaused() const = 0;
    virtual QString ProgramFolder() const = 0;
    virtual const IniFile* Settings() const = 0; // null before the settings file is open
};

} // namespace vmq
