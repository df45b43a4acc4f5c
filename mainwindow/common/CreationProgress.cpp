/*
 * Turns the engine's progress callbacks into a bar position, a label with a remaining-time
 * estimate and a cancel answer. Each of the three extern C callbacks looks up the
 * TOperationProgress that a TProgressScope made current for its kind on the calling thread, and
 * passes it percent and phase; the six trailing values are ignored. Report sends the values to the
 * kind's phase rules, then notifies the display listener, runs the message pump so a cancel click
 * can arrive, and answers 100 once cancel is requested. TRemainingTimeEstimate restarts whenever a
 * phase asks for the 0 % estimate and projects the total from the share done so far.
 */
#include "mainwindow/common/CreationProgress.h"

#include <QCoreApplication>

#include <chrono>

namespace vmq {

uint32_t SystemTickCount()
{
    using namespace std::chrono;
    // Steady clock milliseconds cut to 32 bits, so the value wraps like a tick count; Estimate
    // only uses differences between two readings.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString TRemainingTimeEstimate::Estimate(int percent)
{
    // Every 0 % call both restarts the clock and yields "unbestimmt"; later percentages are
    // measured from the tick taken here.
    if (percent == 0) {
        FStart = FClock();
        return QStringLiteral("unbestimmt");
    }
    if (percent > 100)
        return QStringLiteral("Bitte warten...");
    // Unsigned difference: correct across the tick counter's wrap.
    const int64_t elapsed = static_cast<uint32_t>(FClock() - FStart);
    if (percent == 100)
        return FormatDuration(elapsed);
    if (percent < 0)
        return QStringLiteral("???");
    // Linear projection: 25 % after 30000 ms gives a total of 100/25*30000 = 120000 ms, so 90000
    // ms remain, which FormatDuration shows as 0h:1m:30s.
    const int64_t total = static_cast<int64_t>(100.0 / percent * static_cast<double>(elapsed));
    const int64_t remaining = total - elapsed;
    return remaining > 0 ? FormatDuration(remaining) : QStringLiteral("???");
}

QString TRemainingTimeEstimate::FormatDuration(int64_t ms)
{
    // The hours are not wrapped, and %.2d pads the seconds to two digits: 3725000 ms reads
    // 1h:2m:05s.
    return QString::asprintf("%dh:%dm:%.2ds", static_cast<int>(ms / 3600000), static_cast<int>((ms / 60000) % 60),
                             static_cast<int>((ms / 1000) % 60));
}

// The default pump lets events run while the engine is inside its call, which is what lets a
// cancel button be clicked; SetMessagePump can replace it.
TOperationProgress::TOperationProgress(Kind kind, TickClock clock)
    : FKind(kind), FEstimate(std::move(clock)), FPump([] { QCoreApplication::processEvents(); })
{
}

int TOperationProgress::Report(int percent, int phase)
{
    switch (FKind) {
    case Creation:
        ReportCreation(percent, phase);
        break;
    case Copy:
        ReportCopy(percent, phase);
        break;
    case Partition:
        ReportPartition(percent, phase);
        break;
    }
    // The listener gets this phase's update before the pump runs pending events.
    if (FChanged)
        FChanged(FDisplay);
    if (FPump)
        FPump();
    // FCancel may have been set by a click handled in the pump just above, so that same report
    // already hides the copy bar and answers 100.
    if (FKind == Copy && FCancel) {
        // A cancelled copy takes its bar away at once.
        FDisplay.Visible = false;
        FDisplay.Label.clear();
        if (FChanged)
            FChanged(FDisplay);
    }
    // 100 tells the engine to stop; the flag stays set until ResetCancel, so every later report
    // also answers 100.
    return FCancel ? 100 : 0;
}

void TOperationProgress::SetPercent(int value)
{
    if (FDisplay.Position != value)
        FDisplay.Position = value;
}

void TOperationProgress::ReportCreation(int percent, int phase)
{
    TProgressDisplay& d = FDisplay;
    switch (phase) {
    case 1:
        d.Position = 0;
        d.Maximum = 100;
        d.Label = QStringLiteral("Der Erstellvorgang benötigt noch ca. %1").arg(FEstimate.Estimate(0));
        break;
    case 2:
    case 8: {
        // 99 % and above read as 100, so the bar ends full and the estimate shows the elapsed time
        // instead of a projection.
        const int value = percent >= 99 ? 100 : percent;
        SetPercent(value);
        // Phase 8 reports formatting the way phase 2 reports creation, measured from the last 0 %
        // estimate, e.g. the one of phase 5.
        d.Label = (phase == 2 ? QStringLiteral("Der Erstellvorgang benötigt noch ca. %1. => %2 Prozent")
                              : QStringLiteral("Der Formatiervorgang benötigt noch ca. %1 => %2 Prozent"))
                      .arg(FEstimate.Estimate(value))
                      .arg(value);
        break;
    }
    // Phase 3 shows a full bar while structures are made; its label restarts the estimate.
    case 3:
        d.Position = 100;
        d.Maximum = 100;
        d.Label = QStringLiteral("Formatiere Laufwerk - Erstelle Strukturen - Dauer ca. %1").arg(FEstimate.Estimate(0));
        break;
    case 4:
        d.Position = 0;
        d.Maximum = 100;
        d.Label = QStringLiteral("Erstellen der Strukturen abgeschlossen");
        break;
    case 5:
        d.Position = 0;
        d.Maximum = 100;
        d.Label = QStringLiteral("Der Formatiervorgang benötigt noch ca. %1").arg(FEstimate.Estimate(0));
        break;
    case 6:
        d.Position = 0;
        d.Maximum = 100;
        d.Label = QStringLiteral("Formatieren abgeschlossen");
        break;
    default:
        break;
    }
}

void TOperationProgress::ReportCopy(int percent, int phase)
{
    TProgressDisplay& d = FDisplay;
    // Copy is the only kind that sets Visible back to true, because its bar is hidden at 100 % and
    // on cancel.
    if (phase == 1) {
        d.Visible = true;
        d.Position = 0;
        d.Maximum = 100;
        d.Label = QStringLiteral("Der Kopiervorgang benötigt noch ca. %1").arg(FEstimate.Estimate(0));
    } else if (phase == 2) {
        const int value = percent >= 99 ? 100 : percent;
        SetPercent(value);
        d.Label = QStringLiteral("Der Kopiervorgang benötigt noch ca. %1. => %2 Prozent")
                      .arg(FEstimate.Estimate(value))
                      .arg(value);
    }
    // Checked for any phase: a report of 100 % hides the copy bar and clears its label, even right
    // after phase 2 set them.
    if (percent == 100) {
        d.Visible = false;
        d.Label.clear();
    }
}

void TOperationProgress::ReportPartition(int percent, int phase)
{
    TProgressDisplay& d = FDisplay;
    if (phase == 1) {
        d.Position = 0;
        d.Maximum = 100;
        d.Label = QStringLiteral("Der Erstellvorgang benötigt noch ca. %1").arg(FEstimate.Estimate(0));
    } else if (phase == 2) {
        // For whole numbers, above 98 is the same as the other kinds' 99 and above.
        const int value = percent > 98 ? 100 : percent;
        SetPercent(value);
        d.Label = QStringLiteral("Der Erstellvorgang benötigt noch ca. %1. => %2 Prozent")
                      .arg(FEstimate.Estimate(value))
                      .arg(value);
    }
}

namespace {

// One current object per Kind, indexed by the enum values 0 to 2; thread_local, so each thread has
// its own set.
thread_local TOperationProgress* tCurrent[3] = {nullptr, nullptr, nullptr};

int32_t ReportTo(TOperationProgress::Kind kind, int32_t percent, int32_t phase)
{
    TOperationProgress* progress = tCurrent[kind];
    // With no scope active, the callback answers 0 and the engine carries on.
    return progress ? progress->Report(percent, phase) : 0;
}

} // namespace

extern "C" {
int32_t CreateProgressCallback(int32_t percent, int32_t phase, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return ReportTo(TOperationProgress::Creation, percent, phase);
}
int32_t CopyProgressCallback(int32_t percent, int32_t phase, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return ReportTo(TOperationProgress::Copy, percent, phase);
}
int32_t PartitionProgressCallback(int32_t percent, int32_t phase, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return ReportTo(TOperationProgress::Partition, percent, phase);
}
}

// FKind is declared before FPrevious, so it is initialized first and can already index tCurrent
// here.
TProgressScope::TProgressScope(TOperationProgress& progress)
    : FKind(progress.GetKind()), FPrevious(tCurrent[FKind])
{
    tCurrent[FKind] = &progress;
}

// Restores the object that was current before, so nested scopes of one kind must end in reverse
// order of creation.
TProgressScope::~TProgressScope() { tCurrent[FKind] = FPrevious; }

} // namespace vmq
