/*
 * Checks the progress texts and bar shown while creating, copying and partitioning, driven by a
 * clock the test moves by hand. TRemainingTimeEstimate turns elapsed milliseconds and a percent
 * into a remaining-time text. TOperationProgress wraps it with a phase table that picks the label,
 * the bar position and the visibility on each Report call. Each Report runs the injected message
 * pump once, and a cancel requested there is answered with 100. The engine callbacks reach a
 * progress object only while a TProgressScope for it is alive, and only for their own operation
 * kind.
 */
#include "mainwindow/common/CreationProgress.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vmq;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    // Every Clock() callback reads this field through the captured pointer, so moving now after an
    // estimate has started changes what the next Estimate sees; the clock must outlive the
    // estimate that holds its callback.
    uint32_t now = 1000;
    TickClock Clock()
    {
        return [this] { return now; };
    }
};

} // namespace

TEST(RemainingTimeEstimate, TextsForElapsedTimesAndPercents)
{
    const struct {
        uint32_t elapsedMs;
        int percent;
        const char* text;
    } cases[] = {
        {0, 0, "unbestimmt"},
        {10000, 10, "0h:1m:30s"},         // 100 s in all, 90 s left
        {60000, 50, "0h:1m:00s"},
        {3723000, 50, "1h:2m:03s"},
        {5000, 25, "0h:0m:15s"},
        {0, 50, "???"},                   // nothing elapsed: no positive remainder
        {1, 99, "???"},                   // trunc(100/99 x 1) - 1 = 0
        {125000, 100, "0h:2m:05s"},       // the elapsed time
        {1000, 101, "Bitte warten..."},
    };
    // Each case gets a fresh clock and estimate: Estimate(0) marks the start, then the clock
    // moves. The total is elapsed × 100 / percent, and what is left is total minus elapsed: 10000
    // ms at 10 % gives 100 s in all and 90 s left; 3723000 ms at 50 % leaves 3723 s, shown as
    // 1h:2m:03s; 5000 ms at 25 % gives 20 s in all and 15 s left.
    for (const auto& c : cases) {
        ManualClock clock;
        TRemainingTimeEstimate estimate(clock.Clock());
        estimate.Estimate(0);
        clock.now += c.elapsedMs;
        EXPECT_EQ(estimate.Estimate(c.percent).toStdString(), c.text) << c.elapsedMs << " ms, " << c.percent << " %";
    }
}

TEST(RemainingTimeEstimate, SurvivesTheTickCounterWrapping)
{
    ManualClock clock;
    clock.now = 0xFFFFF000u;
    TRemainingTimeEstimate estimate(clock.Clock());
    estimate.Estimate(0);
    // 0xFFFFF000 + 20000 wraps to 15904, and the unsigned difference from the start is still 20000
    // ms, so 50 % means 40 s in all and 20 s left.
    clock.now += 20000; // wraps past zero
    EXPECT_EQ(estimate.Estimate(50), "0h:0m:20s");
}

TEST(CreationProgress, PhaseTableMovesBarAndLabel)
{
    ManualClock clock;
    TOperationProgress progress(TOperationProgress::Creation, clock.Clock());
    int pumped = 0;
    // Counts the pump runs so the last check can see that every Report lets messages run.
    progress.SetMessagePump([&] { ++pumped; });

    const struct {
        uint32_t advanceMs;
        int percent, phase;
        int position;
        const char* label;
    } steps[] = {
        {0, 0, 1, 0, "Der Erstellvorgang benötigt noch ca. unbestimmt"},
        {10000, 10, 2, 10, "Der Erstellvorgang benötigt noch ca. 0h:1m:30s. => 10 Prozent"},
        {80000, 99, 2, 100, "Der Erstellvorgang benötigt noch ca. 0h:1m:30s. => 100 Prozent"},
        {0, 0, 3, 100, "Formatiere Laufwerk - Erstelle Strukturen - Dauer ca. unbestimmt"},
        {0, 0, 4, 0, "Erstellen der Strukturen abgeschlossen"},
        {0, 0, 5, 0, "Der Formatiervorgang benötigt noch ca. unbestimmt"},
        {4000, 20, 8, 20, "Der Formatiervorgang benötigt noch ca. 0h:0m:16s => 20 Prozent"},
        {0, 55, 7, 20, "Der Formatiervorgang benötigt noch ca. 0h:0m:16s => 20 Prozent"}, // unchanged
        {0, 0, 6, 0, "Formatieren abgeschlossen"},
    };
    // The third step comes 90 s in at 99 %. That counts as done: the bar goes to 100 and the label
    // shows the 90 s elapsed, 0h:1m:30s. Phase 8 at 20 %, 4 s after phase 5 restarted the
    // estimate, gives 20 s in all and 16 s left; the formatting label has no period before "=>".
    // Phase 7 leaves the bar and label as they were.
    for (const auto& s : steps) {
        clock.now += s.advanceMs;
        EXPECT_EQ(progress.Report(s.percent, s.phase), 0);
        EXPECT_EQ(progress.Display().Position, s.position) << "phase " << s.phase;
        EXPECT_EQ(progress.Display().Maximum, 100);
        EXPECT_EQ(progress.Display().Label.toStdString(), s.label) << "phase " << s.phase;
    }
    // Nine steps, nine pump runs: the pump runs once per Report, whatever the phase.
    EXPECT_EQ(pumped, static_cast<int>(std::size(steps))); // messages run after every call
}

TEST(CreationProgress, CancelIsAnsweredWith100ThroughTheEngineCallback)
{
    TOperationProgress progress(TOperationProgress::Creation);
    progress.SetMessagePump([&] {});
    // No scope is alive, so no progress object is registered, and the callback answers 0 and moves
    // nothing.
    EXPECT_EQ(CreateProgressCallback(0, 1, 0, 0, 0, 0, 0, 0), 0); // no operation running: go on
    {
        // The scope registers this progress for the engine callbacks until the closing brace.
        TProgressScope scope(progress);
        EXPECT_EQ(CreateProgressCallback(0, 1, 0, 0, 0, 0, 0, 0), 0);
        // The cancel button is pressed while the engine lets messages run.
        progress.SetMessagePump([&] { progress.RequestCancel(); });
        // The pump runs inside the report and sets the cancel request, so this same call answers
        // 100 and still moves the bar to 30.
        EXPECT_EQ(CreateProgressCallback(30, 2, 0, 0, 0, 0, 0, 0), 100);
        EXPECT_EQ(progress.Display().Position, 30);
        EXPECT_EQ(CopyProgressCallback(30, 2, 0, 0, 0, 0, 0, 0), 0); // another kind's callback
    }
    // Once the scope has ended, the callback answers 0 again, though a cancel was requested.
    EXPECT_EQ(CreateProgressCallback(30, 2, 0, 0, 0, 0, 0, 0), 0);
}

TEST(CopyProgress, HidesItselfWhenDoneOrCancelled)
{
    ManualClock clock;
    TOperationProgress progress(TOperationProgress::Copy, clock.Clock());
    progress.SetMessagePump([] {});
    EXPECT_EQ(progress.Report(0, 1), 0);
    EXPECT_TRUE(progress.Display().Visible);
    EXPECT_EQ(progress.Display().Label, "Der Kopiervorgang benötigt noch ca. unbestimmt");
    clock.now += 3000;
    // 3 s at 60 % gives 5 s in all, so 2 s are left.
    EXPECT_EQ(progress.Report(60, 2), 0);
    EXPECT_EQ(progress.Display().Label, "Der Kopiervorgang benötigt noch ca. 0h:0m:02s. => 60 Prozent");
    // Reaching 100 hides the copy progress and clears its label.
    EXPECT_EQ(progress.Report(100, 2), 0);
    EXPECT_FALSE(progress.Display().Visible);
    EXPECT_TRUE(progress.Display().Label.isEmpty());

    // Phase 1 shows it again. After a cancel request the next Report answers 100 and hides it, as
    // a finished run does.
    progress.Report(0, 1);
    progress.RequestCancel();
    EXPECT_EQ(progress.Report(10, 2), 100);
    EXPECT_FALSE(progress.Display().Visible);
    EXPECT_TRUE(progress.Display().Label.isEmpty());
}

TEST(PartitionProgress, AboveNinetyEightCountsAsDone)
{
    TOperationProgress progress(TOperationProgress::Partition);
    progress.SetMessagePump([] {});
    progress.Report(0, 1);
    progress.Report(98, 2);
    EXPECT_EQ(progress.Display().Position, 98);
    // 98 is shown as given, but 99 counts as done: the bar goes to 100 and the label reads 100
    // Prozent.
    progress.Report(99, 2);
    EXPECT_EQ(progress.Display().Position, 100);
    EXPECT_TRUE(progress.Display().Label.endsWith(". => 100 Prozent"));
}
