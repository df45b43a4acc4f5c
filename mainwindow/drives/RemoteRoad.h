#pragma once

// The drives' road as the remote control takes it: the close and open paths. The drives'
// operations are it; tests give a recording one.

#include "mainwindow/drives/DriveOpenSteps.h"

#include <string>

namespace vmq {

class RemoteRoad {
public:
    virtual ~RemoteRoad() = default;

    // Selects the slot and closes its drive through the close path; true when it closed.
    virtual bool CloseSlot(int slot, bool forced) = 0;
    // Closes every drive; true when all closed (it may throw).
    virtual bool CloseAll(bool forced) = 0;

    // The steps of an open, over the window's engine and volume probe.
    virtual DriveOpenSteps OpenSteps() = 0;
    // What follows a successful open (slot, favourites, markers, drive tools).
    virtual void AfterMount(const std::string& letter, const std::string& file, int slot) = 0;
};

} // namespace vmq
