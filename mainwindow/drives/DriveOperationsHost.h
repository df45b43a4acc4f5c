#pragma once

// What opening and closing drives need from below: the drive slots, the key prompt, and the
// steps of the areas beside them (drive tools, favourites, workgroup, certificates, status bar).
// Closing asks all of DriveCloseHost.

#include "mainwindow/drives/DriveCloseHost.h"

#include <QString>

#include <cstdint>
#include <string>

namespace vmq {

class KeyMaterial;
class SlotTable;

class DriveOperationsHost : public DriveCloseHost {
public:
    virtual bool ReadOnlyChosen() const = 0; // the start page's read-only choice
    virtual vmq::KeyMaterial& Keys() = 0; // the current key and the cached password (the key area)

    // The key for the next engine call (the key area).
    virtual bool GetPassword(int kind, bool retry, const std::string& prompt) = 0;

    // ---- the drive slots ----
    virtual const vmq::SlotTable& Slots() const = 0;
    virtual std::string LastFreeLetter() = 0;
    virtual bool IsLetterFree(char letter) = 0;
    virtual void FillOpenedSlot(const std::string& letter, const std::string& file, int slot) = 0;
    virtual void SelectSlot(int slot) = 0; // as a click on its button
    virtual int DropDownSlot() const = 0; // the slot whose history arrow was opened; -1 none
    virtual void SetDropDownSlot(int slot) = 0;
    virtual void UncheckSlotButton(int slot) = 0;
    virtual void ShowLoadDriveMenu(int slot) = 0;
    virtual void TakeChosenLetter() = 0;
    virtual QString ChosenLetter() const = 0; // the letter chosen in the slot menu
    virtual bool ReadOnlyChosenInMenu() const = 0;

    // ---- the areas beside ----
    virtual void ShowDriveStatus(const std::string& letter) = 0;
    virtual void ApplyDriveToolsAfterMount(const std::string& root, int slot) = 0;
    virtual void UpdateFavouritesOpened(const std::string& path, bool readOnly) = 0;
    virtual void AddToHistory(const std::string& path) = 0;
    virtual bool WorkgroupWriteConflict(const std::string& path) = 0; // true: told, do not open
    virtual void SendMessageToWriter(const std::string& file, const std::string& text) = 0;
    // A signed drive or a key offered for it is checked before the open (skipSignature: only the key).
    virtual void OfferSignatureOrKeyExchange(const std::string& path, bool skipSignature) = 0;
};

} // namespace vmq
