#pragma once

#include "mainwindow/services/Page.h"
#include "mainwindow/common/TrayMenu.h"
#include "mainwindow/services/WizardStartChoice.h"

#include <QWidget>

class QAction;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class MiddleElidedLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
class FirstStartPanel;
class QStackedWidget;

// The navigation and the pages: the page buttons, the ways to open a drive with the open
// choices and the file to open, the stack of pages and the start page.
class Navigation : public QWidget, public vmq::WizardStartChoice {
    Q_OBJECT
public:
    using Page = ::Page;

    explicit Navigation(QWidget* parent = nullptr);

    // The pages of the other areas take their places in the stack; the favourites lead the start page.
    void SetPages(QWidget* create, QWidget* settings, QWidget* tools, QWidget* favourites);
    void ShowPage(Page page);
    Page CurrentPage() const { return m_currentPage; }
    Page PreviousPage() const { return m_previousPage; }
    void ForgetPreviousPage() { m_previousPage = Page::Home; }
    // Leaving the create wizard: the page shown before it comes back, home for the wizard itself.
    void ShowPageBeforeWizard();

    void ShowFileToOpen(const QString& file);
    bool ReadOnlyChosen() const;
    void SetReadOnlyChosen(bool readOnly); // shows the choice made elsewhere
    void SetOpenButtonsEnabled(bool enabled);
    void ShowCreateAndSettings();
    void AcceptDropsOnCreate();
    QWidget* CreateButton() const; // the wizard takes the drive files dropped on it
    void ShowFirstStartPanel();
    void ShowNewVersionNote(int wizardHeight);
    // Other areas' controls beside the wizard choice on the start page (the self-test).
    void AddToStartPage(QWidget* widget);
    void AddNavigationButton(QPushButton* button); // after the page buttons
    QLabel* VideoLibraryLabel() const; // "hlblVideothek"
    // Any anchor of the video-library line opens the video library.
    void lblTutorAnchorClick(const QString& anchor);
    // The kind the start page's wizard choice preselects (0: none).
    int StartWizardChoice() const;
    // The wizard choice offers "Cloud" only where a cloud service's sync folder was found.
    void ShowCloudMode(bool available);
    // The menu actions the tray offers (close-all is the frame's).
    vmq::TrayActions TrayMenuActions() const;

signals:
    void pageRequested(Page page, bool fromTray);
    // Around each switch (also to the page already shown): the page leaving and the one coming, then the one shown.
    void pageLeaving(Page current, Page next);
    void pageShown(Page page);
    void createClicked();
    void openFileClicked();
    void partitionClicked();
    void fileToOpenClicked();
    void toolsMenuRequested(const QPoint& globalPos);
    void sleepRequested(bool fromTray);
    void lockRequested();
    void quitRequested();
    void videoLinkActivated();
    void newsLinkActivated();
    void newVersionAnchorClicked(const QString& anchor);
    void firstStartFinished(bool createDrive, bool updates);
    void readOnlyChoiceChanged(bool readOnly); // "Nur lesen" or "Lesen und schreiben" picked

private:
    void PlaceFirstStartPanel();
    QFrame* buildPageButtons();
    QWidget* buildOpenRow(QWidget* parent);
    QWidget* buildStartPage();
    void buildActions();
    void connectPage(QObject* control, Page page);

    Page m_currentPage = Page::Home;
    Page m_previousPage = Page::Home;
    QFrame* m_pnlGlobalNav = nullptr;
    QStackedWidget* m_pnlPages = nullptr;
    QWidget* m_pnlErstellen = nullptr;
    QWidget* m_pnlEinstellungen = nullptr;
    QWidget* m_pnlVerwalten = nullptr;
    QWidget* m_pnlEinstieg = nullptr;
    QPushButton *m_gOpenClose = nullptr, *m_gCreate = nullptr, *m_gTools = nullptr, *m_gSettings = nullptr,
                *m_gSleep = nullptr, *m_gClose = nullptr, *m_gGlobalLock = nullptr;
    QPushButton *m_btnNeuesLaufwerk = nullptr, *m_btnTraegerdatei = nullptr, *m_btnPartition = nullptr;
    MiddleElidedLabel* m_lblTraegerdatei = nullptr;
    QRadioButton* m_rbRead = nullptr;
    QRadioButton* m_rbReadWrite = nullptr;
    FirstStartPanel* m_pnlFirstStart = nullptr;
    QScrollArea* m_pageScroller = nullptr;
    QVBoxLayout* m_startExtras = nullptr;
    class QHBoxLayout* m_navRow = nullptr;
    QLabel *m_lblNewVersion = nullptr, *m_hlblVideothek = nullptr, *m_HTMLabel6 = nullptr,
           *m_hlblOnlineNews = nullptr;
    QGroupBox* m_rgWizard = nullptr;
    QButtonGroup* m_wizardChoice = nullptr;
    QPushButton *m_btnLaufwerkeeinbinden = nullptr, *m_btnLaufwerkeVerwalten = nullptr, *m_btnEinstellungen_ = nullptr,
                *m_btnRuhen = nullptr, *m_btnBeenden = nullptr, *m_btnBacktoMainPage = nullptr;
    QAction *m_acErstellen = nullptr, *m_acEinstellungen = nullptr, *m_acVerwalten = nullptr, *m_acOpen = nullptr,
            *m_acRuhen = nullptr, *m_anzeigen = nullptr, *m_beenden = nullptr;
};
