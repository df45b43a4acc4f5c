#pragma once

// The self-test's two worker threads. Neither touches a control: each reports through signals,
// which reach the window thread as queued calls, so a close never waits on the window thread
// and never blocks it for long.

#include <QColor>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>

namespace vmq {
class DriveEngine;
}

// Measures the encryption speed through the engine and animates the speed bars towards it.
class TAnimationThread : public QThread {
    Q_OBJECT
public:
    using Pause = std::function<void(int milliseconds)>;
    // `engine` must stay bound until the thread has ended; empty `pause`: real waits.
    TAnimationThread(vmq::DriveEngine& engine, bool secondBar, Pause pause, QObject* parent = nullptr);

signals:
    void maximaKnown(int firstMaximum, int secondMaximum);
    // lblHex's new text and both bar positions.
    void stepShown(const QString& hexText, int firstPosition, int secondPosition);
    void measuringShown(); // lblCheckEncryption
    void measured(bool ok); // false: the failed image

protected:
    void run() override;

private:
    void pause(int milliseconds);
    void show(int first, int second);

    vmq::DriveEngine& m_engine;
    bool m_secondBar;
    Pause m_pause;
};

// Lets the video-library link blink: ten rounds of 250 ms between its colour and red.
class THighlightControlThread : public QThread {
    Q_OBJECT
public:
    THighlightControlThread(QColor normal, TAnimationThread::Pause pause, QObject* parent = nullptr);

signals:
    void colourShown(const QColor& colour);

protected:
    void run() override;

private:
    QColor m_normal;
    TAnimationThread::Pause m_pause;
};
