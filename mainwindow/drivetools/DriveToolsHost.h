#pragma once

// What the drive tools need from below: the rules' needs (filter, slots, programs), the
// selected slot, the status bar's rule panel and, for the filter module, the rights, the forced
// close and the restart.

#include "mainwindow/drivetools/DriveRules.h"

#include <QString>

#include <string>

class DriveToolsHost : public vmq::DriveRulesHost {
public:
    virtual int SelectedSlot() = 0; // -1: none
    // The rule panel of the status bar (rich text and its hint); an empty text gives the panel
    // back to what it showed before.
    virtual void ShowRuleStatus(const QString& text, const QString& hint) = 0;

    // The filter module's button (1 = the module runs, 2 = it can be activated).
    virtual int QuorFilterTag() = 0;
    virtual bool IsAdministrator() = 0;
    // Asks for a restart with the rights; true when the restart was started.
    virtual bool OfferElevatedRestart(const QString& action) = 0;
    virtual bool RestartElevated(const QString& action, bool alreadyElevated) = 0;
    [[nodiscard]] virtual bool UnmountAllDrives(bool forced) = 0;
    virtual void Pause(int milliseconds) = 0;
};
