#pragma once

#include "mainwindow/upkeep/SelfTestThreads.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;

namespace vmq {
class DriveEngine;
struct ModuleVerdicts;
}

// The self-test on the start page: the encryption speed bar with its changing hex text, and the
// verdicts on the speed measurement and on the core modules' signatures.
class SelfTestPanel : public QWidget {
    Q_OBJECT
public:
    explicit SelfTestPanel(QWidget* parent = nullptr);
    ~SelfTestPanel() override;

    // `secondBar` (the AES instructions' bar) joins only when given.
    void StartAnimation(vmq::DriveEngine& engine, QProgressBar* secondBar, TAnimationThread::Pause pause);
    void ShowModuleVerdicts(const vmq::ModuleVerdicts& verdicts);
    void StartHighlight(QLabel* label, QColor normal, TAnimationThread::Pause pause);
    // Detaches the controls, asks both threads to end and waits for them: afterwards nothing of
    // the self-test runs, and the engine may go.
    void Stop();
    bool AnimationRunning() const;
    QString Notes(const QLabel* image) const;

private:
    void setMaxima(int first, int second);
    void showStep(const QString& hexText, int first, int second);
    void showFinished(bool measured);
    void setNotes(QLabel* image, const QString& notes);

    QProgressBar* pbSpeedIndicator = nullptr;
    QPointer<QProgressBar> pbSpeedIndicatorNi;
    QLabel *lblHex = nullptr, *lblCheckEncryption = nullptr, *imgCheckAES = nullptr, *imageBad = nullptr,
           *imgCheckCert = nullptr, *imgBadCert = nullptr;
    QPointer<QLabel> m_highlighted;
    std::unique_ptr<TAnimationThread> m_animation;
    std::unique_ptr<THighlightControlThread> m_highlight;
};
