#pragma once

// What the favourites need from below: opening and closing drives, the drive slots they read and
// select, the settings and the data folder, the window's dialogs, and the tray menu.

#include <QString>
#include <QStringList>

#include <string>

class QMenu;

#include "mainwindow/drives/DriveOpener.h"

#include <functional>

namespace vmq {
struct ProgramOptions;
class SlotTable;
}

class FavouritesHost {
public:
    virtual ~FavouritesHost() = default;

    virtual const vmq::ProgramOptions& Options() const = 0;
    virtual QString DataFolder() const = 0; // ends with a separator; empty before the start set it

    // ---- the drive slots ----
    virtual const vmq::SlotTable& Slots() const = 0;
    virtual void SelectSlot(int slot) = 0; // as a click on its button
    virtual void SetSelectedSlot(int slot) = 0; // the slot the next close takes
    virtual void SetDropDownSlot(int slot) = 0; // the slot whose history arrow was opened
    virtual bool IsLetterFree(char letter) const = 0;
    virtual QStringList LetterChoices() const = 0; // the free letters, as the drive list offers them
    virtual bool IsInCloudFolder(const std::string& path) const = 0;
    virtual void SetSlotHistoryMenu(int slot, QMenu* menu) = 0; // nullptr: no arrow
    virtual QMenu* SlotsHistoryMenu() = 0; // the history menu of the slots' drop-down

    // ---- drives ----
    // The window's road; `prepare` runs once the steps before let the open through.
    virtual vmq::OpenOutcome OpenDrive(const vmq::MountRequest& request, vmq::PreOpen pre,
        const std::function<void(vmq::MountRequest&)>& prepare = {})
        = 0;
    [[nodiscard]] virtual bool UnmountDrive(bool forced) = 0; // the selected slot's drive; true when it closed
    virtual bool IsFileOrDevicePresent(const std::string& path) = 0;
    virtual void WipeCachedPassword() = 0;
    virtual QString SelectPartitionDevice() = 0; // empty: none chosen
    virtual bool CardOrTokenSupport() const = 0;
    [[nodiscard]] virtual bool OpenInFileManager(const QString& folder) = 0;

    // ---- dialogs ----
    virtual void ShowInfoMessage(const QString& text) = 0;
    virtual void ShowErrorMessage(const QString& text) = 0;
    virtual int AskQuestion(const QString& text) = 0;
    virtual int AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose,
        int seconds, int defaultResult, bool hideCheckBox)
        = 0;

    // ---- the tray ----
    virtual QMenu* TrayMenu() = 0; // null while the tray has none
    virtual bool ApplicationLocked() const = 0;
};
