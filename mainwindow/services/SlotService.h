#pragma once

#include "mainwindow/services/SlotTable.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <bitset>
#include <functional>
#include <string>

namespace vmq {

// The eight drive slots as every area sees them: the table, the selected slot, the count of open
// drives, the free letters and the letter chosen for the next open, the cloud folders, and the
// changes areas make to them. A change is told by a signal; the slot buttons (DriveSlots) show it.
class SlotService : public QObject {
    Q_OBJECT
public:
    explicit SlotService(QObject* parent = nullptr);

    // While every drive is closed at the end, or the session ends, the letters stay as they are.
    void SetLettersHeld(std::function<bool()> held) { m_lettersHeld = std::move(held); }

    const SlotTable& Table() const { return m_table; }
    const TSlotInfo& operator[](int slot) const { return m_table[slot]; }

    // ---- selection ----
    int SelectedSlot() const { return m_selectedSlot; }
    void SetSelectedSlot(int slot) { m_selectedSlot = slot; }
    // Selects the slot as a click on its button does (the drive tools come with an open one).
    void SelectSlot(int slot);
    // The slot whose history arrow or menu was used last; -1: none.
    int DropDownSlot() const { return m_dropDownSlot; }
    void SetDropDownSlot(int slot) { m_dropDownSlot = slot; }
    // The drives counted open; at the end it decides whether the window may close.
    int OpenDriveCount() const { return m_openDriveCount; }
    void SetOpenDriveCount(int count);

    // ---- changes of a slot ----
    // A drive opened into the slot: its letter, file, write protection and label are read.
    void FillOpenedSlot(const std::string& letter, const std::string& file, int slot);
    // A drive the engine had open at start comes into the slot; the count is the caller's.
    void TakeOverDrive(int slot, char letter, const std::string& path);
    // The slot is free again and its letter may be taken.
    void FreeSlot(int slot, bool closingAllAtOnce);
    void MarkRedirection(int slot, bool active, const std::string& source, const std::string& target);
    void MarkRedirectionActive(int slot, bool active);
    void MarkAccessControl(int slot, bool active);
    // Shows the slot again, as it stands: after its fields were set through Edit.
    void Refresh(int slot) { emit changed(slot); }
    TSlotInfo& Edit(int slot) { return m_table[slot]; }

    // ---- letters ----
    // The letters D to Z that no device and no network connection takes.
    void FillFreeDriveLetters();
    QStringList LetterChoices() const { return m_letterChoices; } // "D:" .. "Z:"
    QString LastFreeLetter() const;
    // The letter picked below the slots (index into the choices), and the one the next open takes.
    QString ChosenLetter() const;
    int ChosenLetterIndex() const { return m_chosenLetter; }
    void SetChosenLetterIndex(int index);
    QString NextOpenLetter() const;
    int NextOpenLetterIndex() const { return m_nextOpenLetter; }
    void TakeChosenLetter(); // the next open takes the letter picked below the slots
    bool IsLetterFree(char letter) const;
    void SetLetterFree(char letter, bool free);
    // The engine reported the letter open at start.
    bool EngineHadLetter(char letter) const;
    void ForgetEngineLetter(char letter); // its drive is gone

    // ---- where drive files lie ----
    bool IsInCloudFolder(const std::string& path) const;
    void DetectCloudFolders();
    const QStringList& CloudFolders() const { return m_cloudFolders; }
    void SetCloudFolders(const QStringList& folders) { m_cloudFolders = folders; }

signals:
    void changed(int slot); // anything the slot shows
    void filled(int slot, bool openedNow); // a drive came into the slot: opened now, or taken over at start
    void freed(int slot, bool closingAllAtOnce);
    void selectionRequested(int slot);
    void openDriveCountChanged(int count);
    void lettersChanged(); // the choices or the chosen letters

private:
    void readVolumeLabel(int slot, char letter);
    static bool validLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

    SlotTable m_table;
    std::function<bool()> m_lettersHeld;
    int m_selectedSlot = -1;
    int m_dropDownSlot = -1;
    int m_openDriveCount = 0;
    std::bitset<26> m_freeLetters; // bit 0 = A: may be used for opening
    std::bitset<26> m_engineLetters; // the engine reported the letter open at start
    QStringList m_letterChoices;
    int m_chosenLetter = -1;
    int m_nextOpenLetter = -1;
    QStringList m_cloudFolders; // detected sync folders
};

} // namespace vmq
