/*
 * Runs the self-test's two worker threads. One measures the engine's encryption speed and animates
 * the bars from a third of a scaled maximum up to it. The other blinks a colour. Both report only
 * through signal arguments and never read shared state. Their waits go either through the injected
 * pause or through sliced sleeps that notice an asked end.
 */
#include "mainwindow/upkeep/SelfTestThreads.h"

#include "core/Encoding.h"
#include "core/TextHelpers.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/upkeep/SelfTest.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// Waits in 10 ms sleeps until the time has passed; an asked end cuts it short.
void sleepFor(int milliseconds)
{
    // Polls in 10 ms slices, so a requestInterruption ends the wait within one slice rather than
    // after the full time.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds && !QThread::currentThread()->isInterruptionRequested())
        QThread::msleep(10);
}

} // namespace

TAnimationThread::TAnimationThread(vmq::DriveEngine& engine, bool secondBar, Pause pause, QObject* parent)
    : QThread(parent)
    , m_engine(engine)
    , m_secondBar(secondBar)
    , m_pause(std::move(pause))
{
}

void TAnimationThread::pause(int milliseconds)
{
    // A set Pause replaces the real wait completely, so a test runs the animation without delay.
    if (m_pause)
        m_pause(milliseconds);
    else
        sleepFor(milliseconds);
}

void TAnimationThread::show(int first, int second)
{
    // The text is six random alphanumeric characters shown as hex bytes and drawn anew each step,
    // so it carries nothing of the measurement.
    emit stepShown(QString::fromStdString(vmq::BytesToHexList(vmq::RandomAlphanumeric(6).view())), first, second);
}

void TAnimationThread::run()
{
    // An unloaded engine, or a nonzero return from either measurement, reports failure at once,
    // with no maxima and no steps.
    if (!m_engine.Loaded()) {
        emit measured(false);
        return;
    }
    // MeasureSpeedEx fills all four rates. MeasureSpeed then overwrites a and b, while c and d
    // keep the first call's values for the second bar.
    int64_t a = 0, b = 0, c = 0, d = 0;
    if (m_engine.MeasureSpeedEx(a, b, c, d) != 0) {
        emit measured(false);
        return;
    }
    if (m_engine.MeasureSpeed(a, b) != 0) {
        emit measured(false);
        return;
    }
    const auto rate = [](int64_t r) { return r < 0 ? uint64_t(0) : uint64_t(r); };
    const int first = vmq::SpeedBarMaximum(rate(a), rate(b));
    const int second = m_secondBar && (c != 0 || d != 0) ? vmq::SpeedBarMaximum(rate(c), rate(d)) : 0;
    emit maximaKnown(first, second);

    int one = first / 3, two = second / 3;
    emit measuringShown();
    show(one, two);
    pause(200);
    // One step for both bars, a twentieth of the first maximum and at least 1. For example, maxima
    // 90 and 60 give a step of 4 from 30 and 20: the second bar reaches 60 after 10 steps and
    // stays there, the first reaches 90 after 15.
    const int step = std::max(1, first / 20);
    while ((one < first || two < second) && !isInterruptionRequested()) {
        one = std::min(first, one + step);
        two = std::min(second, two + step);
        show(one, two);
        pause(25);
    }
    // An interrupted run ends without the final step and without measured.
    if (isInterruptionRequested())
        return;
    show(first, second);
    emit measured(true);
}

THighlightControlThread::THighlightControlThread(QColor normal, TAnimationThread::Pause pause, QObject* parent)
    : QThread(parent)
    , m_normal(normal)
    , m_pause(std::move(pause))
{
}

void THighlightControlThread::run()
{
    // Even rounds show the normal colour and odd ones red, about 2.5 s in all. The last emit
    // restores the normal colour even after an interruption.
    for (int round = 0; round < 10 && !isInterruptionRequested(); ++round) {
        emit colourShown(round % 2 == 0 ? m_normal : QColor(Qt::red));
        if (m_pause)
            m_pause(250);
        else
            sleepFor(250);
    }
    emit colourShown(m_normal);
}
