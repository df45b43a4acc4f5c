#pragma once

#include "core/DiskInfo.h"

#include <QFrame>

#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class Tfmmain;

namespace vmq {
struct TSlotInfo;
}

// The panel of the selected open drive: its file, label, letter and fill level, and what can be
// done with it (view, close, emergency close, application access, redirection).
class DriveToolsPanel : public QFrame {
    Q_OBJECT
public:
    explicit DriveToolsPanel(Tfmmain& window, QWidget* parent = nullptr);

    void ShowDrive(const vmq::TSlotInfo& slot);
    // Application access and redirection need the filter module.
    void SetFilterToolsVisible(bool visible);
    // Tag, caption and note (its tooltip) of the three rule buttons, and the two state boxes.
    void ShowAutostartButton(int tag, const QString& caption, const QString& note);
    void ShowDetourButton(int tag, const QString& caption, const QString& note);
    void ShowProcessAccessButton(int tag, const QString& caption, const QString& note);
    void ShowRuleStates(bool redirected, bool restricted);
    int AutostartTag() const;
    int DetourTag() const;
    int ProcessAccessTag() const;

signals:
    void autostartClicked();
    void detourClicked(bool ctrlHeld);
    void processAccessClicked();
    void closeRequested();
    void emergencyCloseRequested();
    void viewRequested();
    void dismissRequested();

private:
    void buildDriveInfo(class QGridLayout* grid);
    void buildDriveActions(class QGridLayout* grid);

    Tfmmain& m_w;
    vmq::TDiskInfo m_diskInfo;
    QLabel* m_traegerdatei = nullptr; // "Traegerdatei"
    QLabel* m_lblVolName = nullptr;
    QLabel* m_lblDriveletter = nullptr;
    QProgressBar* m_capbar = nullptr;
    QPushButton* m_btnAutostart = nullptr;
    QPushButton* m_btnProcessAccess = nullptr;
    QPushButton* m_btnDetour = nullptr;
    QCheckBox* m_cbDetour = nullptr;
    QCheckBox* m_cbProcesses = nullptr;
    QPushButton* m_btnInhaltAnsehen = nullptr;
    QPushButton* m_advGlowButton1 = nullptr;
    QPushButton* m_btnSchlieszen = nullptr;
    QPushButton* m_btnNotaus = nullptr;
};
