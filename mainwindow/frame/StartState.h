#pragma once

namespace vmq {

// Where the window's start stands: what the start-up decided and what the first showing still has to do.
struct StartState {
    bool InStartup = false;
    bool Aborted = false; // the window must not be shown
    bool Hidden = false;
    // The start ended on purpose: another instance took the command line, or the line's action was all.
    bool FinishedEarly = false;
    bool FirstShowPending = true;
    bool ActivatedOnce = false;
    bool DeferredStartDone = false;
    bool FirstStartPanelPending = false;
    bool NewVersionStart = false;
    bool PowerWarningShown = false;
};

} // namespace vmq
