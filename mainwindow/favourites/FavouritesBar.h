#pragma once

#include "mainwindow/services/FavouriteList.h"
#include "mainwindow/drives/DriveRoad.h"
#include "mainwindow/keys/KeySource.h"
#include "mainwindow/services/DriveChooser.h"
#include "mainwindow/favourites/FavouritesHost.h"
#include "mainwindow/favourites/HistoryList.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/services/SlotFavourites.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/services/SlotTable.h"

#include <QFrame>

#include <array>
#include <string>
#include <vector>

namespace vmq {
struct ProgramOptions;
struct ProgramRun;
class Desktop;
class KeyMaterial;
class MessageDialogs;
}

class QAction;
class QCheckBox;
class QMenu;
class QPoint;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTabBar;
class QToolButton;

// The favourites: twelve buttons with their check boxes on three pages of four, the list files,
// opening and closing with one click, and the history of opened drive files on the slot buttons.
// The rules live in FavouriteList, FavouriteListFile and HistoryList; this area holds the
// widgets and mirrors the list onto them. It reads and selects the slots, wipes the cached key
// and shows drives through the desktop; what it needs of the drives' road comes through its host;
// what the window must do afterwards it tells by its signals.
class FavouritesBar : public QFrame, public vmq::SlotFavourites {
    Q_OBJECT
public:
    // The list files lie in the run's data folder.
    FavouritesBar(FavouritesHost& host, vmq::DriveRoad& road, const vmq::ProgramRun& run, vmq::SlotService& slotService, vmq::KeyMaterial& keys,
        vmq::Desktop& desktop, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
        const vmq::OpenDriveCheck& openDrives, QWidget* parent = nullptr);

    // ---- what the window places ----
    void SetSlotsHistoryMenu(QMenu* menu) { m_slotsHistoryMenu = menu; } // the history menu of the slots' drop-down
    // The partitions' chooser of a favourite's partition, and the card and the token, whose support
    // shows the dialog's card options; each may stay unset.
    void SetPartitionChooser(vmq::DriveChooser* chooser) { m_chooser = chooser; }
    void SetKeySources(const vmq::KeySource* card, const vmq::KeySource* token) { m_card = card; m_token = token; }
    // The tray icon whose menu holds the submenu "Favoriten"; null: no tray.
    void SetTrayIcon(QSystemTrayIcon* icon) { m_trayIcon = icon; }
    void SetApplicationLocked(bool locked); // the tray's favourites are disabled meanwhile

    const vmq::FavouriteList& List() const { return FFavourites; }
    const vmq::HistoryList& History() const { return FHistory; }
    int FavouriteUnderMouse() const { return FFavouriteUnderMouse; }
    void SetupFavouritePlaces();
    // At start: "Fast8.lst", else the older "Fast.lst", then open what opens at start.
    void LoadFavourites();
    bool LoadFavourites(const QString& file);
    bool LoadFavouritesOld(const QString& file);
    // The list file in the data folder; false (and the user told) when it could not be written.
    bool SaveFavourites();
    bool SaveFavourites(const QString& file);
    void FastAClick(int index);
    void FastCBAClick(int index);
    void btnLoadAllCheckedClick();
    void btnUnloadAllCheckedClick();
    void Eintragerstellen1Click();
    void NewFavouriteTabClick(); // "Neuer Favorit": the first free place
    void Eintragfreigeben1Click();
    bool CreateFavouriteFromSlot(int slot, int favourite);
    // Starts the definition of a new drive as a favourite in the first free place.
    void DefineNewDrive(const QString& path, bool partition);
    void RunFavouriteAction(const std::string& action, bool wait, const std::string& driveRoot, int timeoutSeconds);
    bool FavouriteTriggerTyped(const std::string& typed); // clicks the favourite whose word was typed
    void CompactFavourites(bool sort);
    void SetFavouriteButtonState(int index, bool readOnly, bool closed);
    void UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly);
    bool IsFavouritePath(const std::string& path) override;
    bool FavouritePlaceFree() override;
    bool MakeSlotFavourite(int index) override;
    // The tray's submenu "Favoriten", disabled while the application is locked.
    void RebuildTrayFavourites();
    void ShowFavouritePage(int page);

    // ---- history ----
    void LoadHistory();
    // The history file in the data folder; false (and the user told) when it could not be written.
    bool SaveHistory();
    void AddToHistory(const std::string& file);
    std::vector<std::string> VisibleHistory() const;
    void RebuildHistoryMenu(); // the slots' drop-down menu
    void HistoryMenuClick(QAction* item);
    void UpdateSlotDropDowns();

signals:
    // A batch of opens that shared one key is over: the cached key must go.
    void openBatchFinished();
    // The favourite dialog closed: what was typed meanwhile must not count as a trigger word.
    void favouriteDialogClosed();
    // A history entry was chosen on the arrow of the slot last dropped down.
    void historyEntryChosen(const QString& file);
    // The history arrow of a slot's button: its menu, or none (null).
    void slotHistoryMenuChanged(int slot, QMenu* menu);

private:
    void buildPlaces(class QVBoxLayout* column);
    void buildBatchButtons(class QVBoxLayout* column);
    void buildContextMenu();
    void buildHistoryMenus();
    void MirrorFavourites();
    void OpenFavourite(int index);
    void CloseFavourite(int index);
    void ShowFavouriteDriveRoot(const std::string& root);
    QStringList FavouriteLetters(int except) const;
    bool StoreDefinedFavourite(int index, const vmq::TFastAccessInfo& defined);
    bool FavouritePresent(const std::string& path);
    bool KeepOnSave(int index);
    void FastAMouseEnter(int index);
    void FastAMouseLeave(int index);
    void FastAContextMenu(int index, const QPoint& globalPos);
    void FillHistoryMenu(QMenu* menu);
    friend class FavouriteButtonWatcher;

    QString DataFolder() const;

    FavouritesHost& m_host;
    vmq::DriveRoad& m_road;
    vmq::DriveChooser* m_chooser = nullptr;
    const vmq::KeySource* m_card = nullptr;
    const vmq::KeySource* m_token = nullptr;
    const vmq::ProgramRun& m_run;
    vmq::SlotService& m_slots;
    vmq::KeyMaterial& m_keys;
    vmq::Desktop& m_desktop;
    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    const vmq::OpenDriveCheck& m_openDrives;
    vmq::FavouriteList FFavourites;
    vmq::HistoryList FHistory;
    QMenu* m_slotsHistoryMenu = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    bool m_applicationLocked = false;
    int FFavouriteUnderMouse = -1;
    bool FOpenAtStartBatch = false; // open at start runs: "PassCache" is the same-key-for-all flag
    // Set by the create wizard's "Neues Laufwerk als Favorit einrichten ...".
    bool FNewDriveAsFavourite = false;
    QString FNewDriveFavouritePath;
    bool FNewDriveFavouriteIsPartition = false;
    std::array<QToolButton*, vmq::kFavouriteCount> FastButtons {}; // FastA .. FastL
    std::array<QCheckBox*, vmq::kFavouriteCount> FastCheckBoxes {}; // FastCBA .. FastCBL
    std::array<QMenu*, vmq::SlotTable::Count> FSlotHistoryMenus {};
    QTabBar* tsFavourites = nullptr;
    QStackedWidget* pgFavourites = nullptr;
    QPushButton* btnLoadAllChecked = nullptr;
    QPushButton* btnUnloadAllChecked = nullptr;
    QMenu* pmFavourite = nullptr;
    QAction* Eintragerstellen1 = nullptr;
    QAction* Eintragfreigeben1 = nullptr;
    QAction* InhaltAnzeigen1 = nullptr;
};
