#pragma once

namespace vmq {

// Whether the workgroup's two timers should run, as the options stand on the options page
// ("LAN Kommunikation aktiv", "automatische Aktualisierung"): the workgroup asks after each tick
// whether to start its timer again, and the options page answers.
class WorkgroupTimerChoice {
public:
    virtual ~WorkgroupTimerChoice() = default;
    virtual bool IntercomWanted() const = 0;
    virtual bool LazySyncWanted() const = 0;
};

} // namespace vmq
