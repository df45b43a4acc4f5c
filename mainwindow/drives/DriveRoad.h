#pragma once

#include "mainwindow/drives/DriveOpener.h"

#include <functional>

namespace vmq {

// The one road to open and close a drive, as the areas that only open and close take it; the
// drives' operations are it, tests give a recording one.
class DriveRoad {
public:
    using Prepare = std::function<void(MountRequest& request)>;
    virtual ~DriveRoad() = default;

    // The pre-open steps the caller names, then the open; `prepare` completes the request once
    // the steps let it through.
    virtual OpenOutcome OpenDrive(const MountRequest& request, PreOpen pre, const Prepare& prepare = {}) = 0;
    // The selected slot's drive; true when it closed.
    [[nodiscard]] virtual bool UnmountDrive(bool forced) = 0;
};

} // namespace vmq
