#pragma once

#include "mainwindow/services/Page.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabBar;
class QUrl;
class QWidget;
class SelfTestPanel;
class WebUpdateArea;

namespace vmq {
class MessageDialogs;

class Desktop;
class DriveEngine;
struct ProgramRun;

// The window's upkeep: the self-test on the start page (encryption speed, signatures of the core
// modules), the update, whose setup starts only when its signature checks, the help by page and
// tab with its menu, and the about box.
class UpkeepArea : public QObject {
    Q_OBJECT
public:
    // What tests replace; empty members do the real thing.
    struct Services {
        std::function<void(int milliseconds)> selfTestPause; // the self-test's animation waits
        std::function<bool(const QString& program)> setupStarter; // starts the downloaded setup
        std::function<bool(const QUrl&)> urlOpener; // the help's pages
    };

    // `window` parents the help action and menu (the frame adds the action to itself).
    // The self-test measures through the engine and checks its library's signature; the run
    // gives the program's folders and versions.
    UpkeepArea(DriveEngine& engine, const ProgramRun& run, Desktop& desktop, vmq::MessageDialogs& messages,
        Services services, QWidget* window);
    ~UpkeepArea() override;

    // The controls the frame places: the self-test and "Update" on the start page, "Hilfe"
    // among the page buttons, the help action (F1).
    SelfTestPanel* SelfTest() const { return m_selfTest; }
    QPushButton* UpdateButton() const { return btnUpdate; }
    QPushButton* HelpButton() const { return gHelp; }
    QAction* HelpAction() const { return acHilfe; }
    // The video-library link of the start page, which the self-test highlights.
    void SetVideoLibraryLabel(QLabel* label) { m_videoLibraryLabel = label; }
    // The tabs of the settings and the tools page, whose active one the help follows there.
    void SetPageTabs(const QTabBar* settingsTabs, const QTabBar* toolsTabs);

    // ---- help and about ----
    void SetupHelpFile();
    QString HelpFolder() const { return FHelpFolder; }
    int HelpContext() const; // by the page and its active tab
    void PageShown(Page page) { m_page = page; }
    void ShowHelpContext(int context);
    void acHilfeExecute();
    void gHelpClick();
    void berVelmorandeQuor1Click();
    void htmlWoIstVagant(const QString& anchor);

    // ---- self-test ----
    // The deferred start: the self-test runs once. The bar shows the AES instructions' speed
    // (null: they are not shown).
    void StartSelfTestAnimations(QProgressBar* aesNiSpeedBar);
    void StopSelfTestThreads();
    void RunSelfTest(QProgressBar* aesNiSpeedBar);
    bool SelfTestRan() const { return FSelfTestRan; }
    QStringList CodeSigners() const;

    // ---- update ----
    bool CheckNewVersion();
    void DoUpdate();
    void btnUpdateClick() { DoUpdate(); }
    void WebUpdate1FileDownloaded(const QString& file);
    void WebUpdate1AppRestart(bool& allow);
    QString SetupPath() const { return FSetupPath; }

signals:
    // The update's setup started: the program ends.
    void programEndRequested();

private:
    WebUpdateArea& UpdateEngine();

    DriveEngine& m_engine;
    const ProgramRun& m_run;
    Desktop& m_desktop;
    vmq::MessageDialogs& m_messages;
    Services m_services;
    SelfTestPanel* m_selfTest = nullptr;
    QAction* acHilfe = nullptr;
    QMenu* pmHelp = nullptr;
    QPushButton* gHelp = nullptr;
    QPushButton* btnUpdate = nullptr;
    QLabel* m_videoLibraryLabel = nullptr;
    const QTabBar* m_settingsTabs = nullptr;
    const QTabBar* m_toolsTabs = nullptr;
    Page m_page = Page::Home;
    QString FHelpFolder, FSetupPath;
    bool FSelfTestRan = false;
    bool FSelfTestAnimationsStarted = false;
    std::unique_ptr<WebUpdateArea> m_update;
};

} // namespace vmq
