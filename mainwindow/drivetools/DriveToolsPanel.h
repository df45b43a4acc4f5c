#pragma once

#include "core/DiskInfo.h"
#include "mainwindow/drivetools/DriveRules.h"

#include <QFrame>
#include <QStringList>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vmq {
class Desktop;
class TVMQFilterEngine;
class SlotService;
struct ProgramOptions;
class MessageDialogs;
struct TSlotInfo;
}

// The panel of the selected open drive: its file, label, letter and fill level, and what can be
// done with it (view, close, emergency close, application access, redirection, autostart); the
// rules a drive brings along, and switching the filter module on and off.
class DriveToolsPanel : public QFrame, private vmq::DriveRulesHost {
    Q_OBJECT
public:
    struct Services {
        std::function<vmq::TVMQFilterEngine*()> filter; // null while the filter library is not loaded
        // Starts a program detached, without a shell; empty: really starts it.
        std::function<bool(const QString& program, const QStringList& arguments)> programStarter;
        // The wait between closing the drives and switching the filter module; empty: really waits.
        std::function<void(int milliseconds)> pause;
    };
    // The panel shows the selected slot, and the rules mark the drives' slots; the desktop gives
    // the rights and the restart with them that the filter module's switch needs.
    DriveToolsPanel(vmq::Desktop& desktop, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
        vmq::SlotService& slotService, Services services, QWidget* parent = nullptr);

    void ShowDrive(const vmq::TSlotInfo& slot);
    // The rules of a drive just opened, as the options ask for them; again after a refused close.
    void ApplyDriveToolsAfterMount(const std::string& root, int slot);
    // What a failed close took out of the filter comes back, whatever the options.
    void ReapplyDriveRules(const std::string& root, int slot, bool redirection, bool access);
    void RunAutostart(const std::string& root);
    bool ApplyRedirection(const std::string& root, int slot);
    bool RemoveRedirection(const std::string& root, int slot, bool deleteRuleFile);
    void ApplyAccessRules(const std::string& root, int slot);
    void RefreshDriveToolsPage(); // for the selected slot
    void RefreshDriveTools(const std::string& letter);
    void btnAutostartClick();
    void btnDetourClick(bool ctrlHeld);
    void btnProcessAccessClick();
    void btnQuorFilterClick();
    // The filter module's state as the options page's button shows it: 1 = the module runs,
    // 2 = it can be activated.
    void SetFilterModuleTag(int tag) { m_filterModuleTag = tag; }
    void RemoveFilterModule();
    void ActivateFilterModule();
    bool BrowseForFolder(const QString& title, QString* path);
    // The rule images of the status bar, which the window places there.
    QLabel* StatusImage0() const { return statusImage0; }
    QLabel* StatusImage2() const { return statusImage2; }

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
    void closeRequested();
    void emergencyCloseRequested();
    void viewRequested();
    void dismissRequested();
    // Every drive is to be closed, forced: the filter module is switched.
    void closeAllRequested();
    // The rule panel of the status bar (rich text and its hint); an empty text gives the panel
    // back to what it showed before.
    void ruleStatusChanged(const QString& text, const QString& hint);

private:
    void buildDriveInfo(class QGridLayout* grid);
    void buildDriveActions(class QGridLayout* grid);
    bool TakeRedirectionSource(int slot, const QString& source);
    // The selected slot when its rules may change; -1 (told when it is read-only) otherwise.
    int SlotForRuleChange(bool needsFilter);
    void ChooseRedirectionSource(int slot);

    void Pause(int milliseconds) const;
    // ---- what the rules need ----
    vmq::TVMQFilterEngine* Filter() override;
    vmq::TSlotInfo& Slot(int index) override;
    void PaintSlotLabel(int index) override;
    QString OwnProgramName() override;
    void OpenWithShell(const QString& nativePath) override;

    vmq::Desktop& m_desktop;
    Services m_services;
    int m_filterModuleTag = 0;
    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    vmq::SlotService& m_slots;
    vmq::DriveRules m_rules;
    QLabel* statusImage0 = nullptr;
    QLabel* statusImage2 = nullptr;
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
