#pragma once

#include "mainwindow/slots/SlotDropRules.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/services/TDelayMount.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <string>

namespace vmq {
class MessageDialogs;
}

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class SlotsHost;

namespace vmq {
class DriveEngine;
}

// The eight drive slots with their info lines, the open-drive counter, "Notaus" (close all, forced) and the
// free drive letters, as the slot service holds them; a slot click, a drop or a letter picked
// below the slots is told through the signals or to the service.
class DriveSlots : public QWidget {
    Q_OBJECT
public:
    // The engine tells which drives are open.
    DriveSlots(vmq::SlotService& slotService, vmq::DriveEngine& engine, SlotsHost& host, vmq::MessageDialogs& messages,
        QWidget* parent = nullptr);

    const vmq::SlotTable& Slots() const { return m_slots.Table(); }
    int SelectedSlot() const { return m_slots.SelectedSlot(); }
    void SetSelectedSlot(int slot) { m_slots.SetSelectedSlot(slot); }
    int DropDownSlot() const { return m_slots.DropDownSlot(); }
    void SetDropDownSlot(int slot) { m_slots.SetDropDownSlot(slot); }
    int OpenDriveCount() const { return m_slots.OpenDriveCount(); }
    void SetOpenDriveCount(int count) { m_slots.SetOpenDriveCount(count); }

    void SetupSlots();
    void RefreshSlotButton(int index);
    void RefreshSlotInfoLabel(int index);
    void RegisterWorkgroupMarker(int index);
    void SelectSlot(int index);
    void DrivesButtonClick(int index);
    void DrivesButtonMouseUp(int index, bool ctrlDown);
    void SlotButton1DropDown(int index);
    void indiActiveDrivesClick();
    // The open-drives panel's left half (slots 1 to 4) or right half (5 to 8) into its view.
    void btnToLeftClick();
    void btnToRightClick();
    // Takes over the drives the engine has open (at start, and after the command line).
    void RefreshDriveSlots();
    // Frees, without a word, the slots whose drive the engine no longer has; the number freed.
    int DropVanishedDrives();
    // A drive opened into the slot, or the slot freed after a close.
    void FillOpenedSlot(const std::string& letter, const std::string& file, int slot)
    {
        m_slots.FillOpenedSlot(letter, file, slot);
    }
    void FreeSlot(int slot, bool closingAllAtOnce) { m_slots.FreeSlot(slot, closingAllAtOnce); }
    void UpdateCloseAllButton();
    void ClosePopupSlot();
    // Shows the open menu of a free slot, as Ctrl with a click does.
    void ShowLoadDriveMenu(int slot);
    void UncheckSlotButton(int slot);
    void TakeChosenLetter() { m_slots.TakeChosenLetter(); }
    void SetSlotMenu(int slot, QMenu* menu); // the history arrow of a free slot; nullptr: none
    QString SlotHint(int slot) const;

    // ---- letters ----
    void FillFreeDriveLetters() { m_slots.FillFreeDriveLetters(); }
    QString LastFreeLetter() const { return m_slots.LastFreeLetter(); }
    QString ChosenLetter() const { return m_slots.ChosenLetter(); }
    QString NextOpenLetter() const { return m_slots.NextOpenLetter(); }
    QStringList LetterChoices() const { return m_slots.LetterChoices(); }
    bool IsLetterFree(char letter) const { return m_slots.IsLetterFree(letter); }
    bool EngineHadLetter(char letter) const { return m_slots.EngineHadLetter(letter); }
    bool ReadOnlyChosenInMenu() const; // the menu's "Nur lesen"
    void SetReadOnlyChosenInMenu(bool readOnly); // shows the choice made elsewhere
    QMenu* HistoryMenu() const { return m_pmHistory; }

    // ---- where drive files lie ----
    bool IsInCloudFolder(const std::string& path) const { return m_slots.IsInCloudFolder(path); }
    void DetectCloudFolders() { m_slots.DetectCloudFolders(); }
    const QStringList& CloudFolders() const { return m_slots.CloudFolders(); }
    void SetCloudFolders(const QStringList& folders) { m_slots.SetCloudFolders(folders); }

    // ---- dropping drive files on the slot buttons ----
    vmq::SlotDropRules::Effect DropFileTarget1GetDropEffect(int slot, const QStringList& files) const;
    bool DropFileTarget1Drop(int slot, const QStringList& files);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void readOnlyChoiceChanged(bool readOnly); // the menu's "Nur lesen" or "Lesen und schreiben" picked
    void openWithFileDialogRequested(); // a click on a free slot
    void openFileRequested(); // the slot menu's "Quor Laufwerk öffnen"
    void createRequested(); // the slot menu's "Neues Quor Laufwerk erstellen"
    void partitionRequested(); // the load panel's "Quor-Partition laden..."
    void slotCloseRequested(int slot); // right click on an open slot
    void closeAllRequested(); // the open-drive counter: the close-all action
    void closeAllForcedRequested(); // "Notaus": every drive closed with force
    void delayedMountRequested(const vmq::TDelayMount& drive); // a dropped drive file
    void drivesVanished(); // slots freed whose drive the engine no longer has

private:
    void buildSlotRows(class QVBoxLayout* column);
    void buildLetterRows(class QVBoxLayout* column);
    void buildSlotMenu();
    QFrame* buildLoadPanel();
    void PlaceActiveDrives();
    void watchSlotButton(int index);
    void showService(); // the service's changes, shown as they come
    void showLetters();

    vmq::SlotService& m_slots;
    vmq::DriveEngine& m_engine;
    SlotsHost& m_host;
    vmq::MessageDialogs& m_messages;

    std::array<QToolButton*, vmq::SlotTable::Count> m_slotButtons {}; // SlotButton1 .. SlotButton8
    std::array<QLabel*, vmq::SlotTable::Count> m_infos {}; // hlbInfo1 .. hlbInfo8
    static constexpr int kActiveDrivesEdge = 8; // the panel's left edge in its view
    QWidget* m_activeDrivesView = nullptr;
    QFrame* m_pnlActiveDrives = nullptr;
    QToolButton* m_btnToLeft = nullptr;
    QToolButton* m_btnToRight = nullptr;
    QPushButton* m_indiActiveDrives = nullptr;
    QPushButton* m_btnAlleSchlieszen = nullptr;
    QComboBox* m_cblwMount = nullptr;
    QComboBox* m_cbDrives = nullptr;
    QFrame* m_pnlLoadDrive = nullptr; // the head of popupSlot
    QPushButton* m_btnLoadFile = nullptr;
    QPushButton* m_btnLoadPartition = nullptr;
    QComboBox* m_cbLoadLetter = nullptr;
    QRadioButton* m_radioread = nullptr;
    QRadioButton* m_radiowrite = nullptr;
    QMenu* m_popupSlot = nullptr;
    QMenu* m_pmHistory = nullptr;
};
