#pragma once

#include <QWidget>

namespace vmq {
class Desktop;
class DriveChooser;
class DriveOperations;
class KeyArea;
class SlotTable;
class MessageDialogs;
}

class QComboBox;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTextEdit;
class QTimer;

namespace vmq {
class DriveEngine;
}
class ToolsTabPanels;
class DriveAccessPage;
class ExpandableCopyPage;

// The tools page: the management tabs with their numbered-step sub-pages, the protection
// choices, partitions, card and token tools, the user's identity and own certificate, and the
// tools menu of the navigation.
class ToolsPage : public QWidget {
    Q_OBJECT
public:
    // The certificate page comes made and takes its place on the certificate tab. The pages
    // "Zugang" and "Wachsende Laufwerke" share the drives, the keys and the drive chooser; the
    // key change and the copy of growing drives go to the engine.
    ToolsPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::KeyArea& keys, vmq::Desktop& desktop,
        vmq::DriveChooser& chooser, vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable,
        QWidget* certificatePage, QWidget* parent = nullptr);

    int ToolsSubPage() const { return FToolsSubPage; }
    void ShowFirstSubPage();
    void HighlightCurrentStep() { HighlightToolsStep(FToolsSubPage, true); }
    void LayoutToolsTabs(bool cardSupport, bool tokenSupport, bool administrator);
    void BuildToolsMenu();
    void PopupToolsMenu(const QPoint& globalPos);
    void ShowToolsSubPage(int subPage);
    void HighlightToolsStep(int subPage, bool on);
    void tmrTwinkleTimer();
    void otsVerwaltungClick(int index);
    void otsBackupClick(int index);
    void otsPartitionTabClick(int index);
    QWidget* SubPagePanel(int subPage) const; // the numbered-step page of a sub-page number
    // The image buttons of the partition pages, which the partition area fills.
    QPushButton* PartitionToFileButton() const { return btnFromPartitionToFile; }
    QPushButton* FileToPartitionButton() const { return btnFromFileToPartition; }
    bool otsVerwaltungChanging(int index); // false: the tab change is refused
    // Shows the management tab of that caption; false when there is none.
    bool ShowToolsTab(const QString& caption);
    QString CurrentTabCaption() const; // the help follows it
    // The panel a tools tab shows (a column layout); areas put their controls of that tab here.
    QWidget* TabPanel(const QString& caption);

    void RestrictToUser(); // partitions need administrator rights
    void CaptionTabs(const QStringList& captions);
    void ShowFirstTabs();
    void OfferCardProtection();
    void SelectFirstProtections();
    void ShowNoCertificate();
    // Once the window has been shown, a refused partitions tab offers the restart with the rights.
    void SetWindowActivatedOnce() { m_activatedOnce = true; }
    // Token support on or off: the "Token" key choice and the token manager's button. Returns
    // the token item's index in the key choices, -10 without.
    int ShowTokenSupport(bool on);

signals:
    void toolsPageWanted(); // a tools menu item: the tools page comes to the front first
    void tokenManagerClicked();
    // The certificate page shows its first tab, or that there is no own certificate.
    void certificateFirstTabWanted();
    void noCertificateShown();

private:
    void ShowPartitionsTabRefused(int index);
    void buildProtectionGrid();
    void buildCertificatePanel();
    void buildSubPages();
    void buildToolButtons();
    void ShowCurrentTabPanel();

    vmq::Desktop& m_desktop;
    bool m_activatedOnce = false;

    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
    int FToolsSubPage = 2;
    QTabBar* otsVerwaltung = nullptr;
    QTabBar* otsBackup = nullptr;
    QComboBox *cbAdminSchutz = nullptr, *cbNeuerSchutz = nullptr, *cbGeheimContainerSchutz = nullptr, *cbUser = nullptr;
    QPushButton *btnFromFileToPartition = nullptr, *btnFromPartitionToFile = nullptr;
    QLabel *lblAdminRequired2 = nullptr, *lblAdminRequired3 = nullptr;
    QLabel* lblSmartCardReader = nullptr;
    QPushButton *btnSelectCardReader = nullptr, *btnPersonalizeSmartCard = nullptr, *btnCopySmartCard = nullptr;
    QWidget* m_certificatePage = nullptr;
    ToolsTabPanels* m_tabPanels = nullptr; // each tab's own controls
    QWidget *pnlLaufwerkschutz = nullptr, *pnlSicherung = nullptr, *pnlSichern = nullptr,
            *pnlWiederherstellen = nullptr, *pnlBackupPartition = nullptr, *pnlRestorePartition = nullptr,
            *pnlCopyExpandableVolumes = nullptr;
    QPushButton *btnSchutz = nullptr, *btnLaufwerkschutz = nullptr, *btnSicherung = nullptr, *btnTokenManager = nullptr;
    QLabel *lblNoToken = nullptr, *lblNoSmartCard = nullptr, *lblInfoSmartCard = nullptr, *stInfoSmartCard = nullptr;
    QMenu* pmTools = nullptr;
    QTimer* tmrTwinkle = nullptr;
    QWidget* pnlPartitions = nullptr;
    QTabBar* otsPartition = nullptr;
    DriveAccessPage* m_access = nullptr;
    ExpandableCopyPage* m_expandableCopy = nullptr;
};
