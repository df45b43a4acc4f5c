#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace vmq {

// Milliseconds since some start, wrapping at 32 bits like the system's tick count.
using TickClock = std::function<uint32_t()>;
uint32_t SystemTickCount();

// The remaining-time estimate of a long operation: started at 0 %, projected from the time
// elapsed since then.
class TRemainingTimeEstimate {
public:
    explicit TRemainingTimeEstimate(TickClock clock = &SystemTickCount) : FClock(std::move(clock)) {}

    // 0: restarts and reads "unbestimmt"; above 100: "Bitte warten..."; 100: the elapsed time;
    // otherwise the projected remainder, "???" when it is not positive.
    QString Estimate(int percent);
    // "%dh:%dm:%.2ds"
    static QString FormatDuration(int64_t milliseconds);

private:
    TickClock FClock;
    uint32_t FStart = 0;
};

// What a progress callback shows: a bar and the estimate label, and whether they are visible.
struct TProgressDisplay {
    int Position = 0;
    int Maximum = 100;
    QString Label;
    bool Visible = true;
};

// The rules of the engine's progress callbacks for creating a drive, copying an expandable
// drive and imaging a partition. Each report updates the display, lets pending window messages
// run (so the cancel button works while the engine is busy) and answers 100 to cancel, else 0.
class TOperationProgress {
public:
    enum Kind { Creation, Copy, Partition };

    explicit TOperationProgress(Kind kind, TickClock clock = &SystemTickCount);

    int Report(int percent, int phase);
    Kind GetKind() const { return FKind; }

    void RequestCancel() { FCancel = true; }
    void ResetCancel() { FCancel = false; }
    bool CancelRequested() const { return FCancel; }

    const TProgressDisplay& Display() const { return FDisplay; }
    // Called after every change of the display (the form moves its widgets).
    void SetDisplayChanged(std::function<void(const TProgressDisplay&)> changed) { FChanged = std::move(changed); }
    // Lets pending window messages run; QCoreApplication::processEvents unless replaced.
    void SetMessagePump(std::function<void()> pump) { FPump = std::move(pump); }

private:
    void ReportCreation(int percent, int phase);
    void ReportCopy(int percent, int phase);
    void ReportPartition(int percent, int phase);
    void SetPercent(int value);

    Kind FKind;
    TRemainingTimeEstimate FEstimate;
    TProgressDisplay FDisplay;
    bool FCancel = false;
    std::function<void(const TProgressDisplay&)> FChanged;
    std::function<void()> FPump;
};

// The engine's callbacks. The engine calls back on the thread that started the operation, so
// each one reports to the progress object made current on this thread by a TProgressScope.
extern "C" {
int32_t CreateProgressCallback(int32_t percent, int32_t phase, int32_t user1, int32_t user2, int32_t user3,
                               int32_t user4, int32_t user5, int32_t user6);
int32_t CopyProgressCallback(int32_t percent, int32_t phase, int32_t user1, int32_t user2, int32_t user3,
                             int32_t user4, int32_t user5, int32_t user6);
int32_t PartitionProgressCallback(int32_t percent, int32_t phase, int32_t user1, int32_t user2, int32_t user3,
                                  int32_t user4, int32_t user5, int32_t user6);
}

// Makes a progress object the one its kind's callback reports to, for the duration of an engine call.
class TProgressScope {
public:
    explicit TProgressScope(TOperationProgress& progress);
    ~TProgressScope();
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

private:
    TOperationProgress::Kind FKind;
    TOperationProgress* FPrevious;
};

} // namespace vmq
