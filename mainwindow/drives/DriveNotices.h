#pragma once

#include <QObject>

#include <string>

namespace vmq {

// What opening and closing drives tell the areas beside them (status bar, drive tools, favourites,
// workgroup, tray, companion program); the window connects them. Told in the order the steps run.
class DriveNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // ---- opening ----
    void mounted(const std::string& letter, const std::string& file, int slot); // the engine opened it
    void opened(int slot, bool withDriveTools); // its slot is filled; the drive tools apply their rules
    // A history entry picked for a free slot: its button comes up, and with Ctrl its open menu shows.
    void slotButtonReleased(int slot);
    void openMenuRequested(int slot);
    // ---- closing ----
    void closeStarted(); // the workgroup's timers rest while a drive closes
    void closeFinished();
    void closeAllStarted(); // not at the end: the slot menu goes
    void driveGoing(const std::string& letter); // before the engine is asked to close it
    void driveClosed(int slot); // the engine closed it; the slot still names it
    void slotFreed(const std::string& letter, const std::string& path);
    // The close failed: the rules the close took out of the filter are applied again.
    void closeRefused(const std::string& letter, int slot, bool redirection, bool access);
    void driveToolsHidden();
    // ---- both ----
    void openDrivesChanged(); // the tray shows what is open
    void freeSlotsChanged(); // the history arrows of the free slots
    void beep();
};

} // namespace vmq
