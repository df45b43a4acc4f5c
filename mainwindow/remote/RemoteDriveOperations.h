#pragma once

// The drive operations a remote client reaches, over the drives' road (RemoteRoad): the lists of
// favourites and open drives, opening and closing without a dialog, and the file search on an
// open drive. They run on the user-interface thread (RemoteHandOver brings them there).

#include "mainwindow/remote/RemoteOperations.h"
#include "mainwindow/services/FastAccessInfo.h"

#include <QObject>

#include <functional>

namespace vmq {

class RemoteRoad;
class MessageDialogs;
class SlotService;
struct ProgramRun;

class RemoteDriveOperations : public QObject, public RemoteOperations {
    Q_OBJECT
public:
    // `messages` is kept quiet while a remote action runs, and the run's silent close while a
    // remote close runs; the slots are what the client lists and closes and give the letters,
    // `favourites` is what it lists as favourites.
    RemoteDriveOperations(RemoteRoad& host, const FavouritePlaces& favourites, ProgramRun& run,
        MessageDialogs& messages, SlotService& slotService, std::function<void(const std::string&)> log);

    // Caption and path of each defined favourite, joined by "^^^"; "empty" when none.
    std::string ListFavouritesText() override;
    // Letter and drive file of each used slot, joined the same way; "empty" when none.
    std::string ListOpenDrivesText() override;
    // Letter "0": all drives. The result text says what happened; no dialog is shown.
    bool RemoteCloseDrive(const std::string& letter, bool forced, std::string& text) override;
    bool RemoteOpenDrive(const std::string& path, const SecureString& password, bool readOnly,
        const std::string& letter, std::string& text) override;
    std::vector<std::string> FindFiles(const std::string& letter, const std::string& folder, const std::string& masks,
        bool recursive) override;
    std::string OpenDriveRoot(char letter) override;
    void LogToMemo(const std::string& text) override;

signals:
    // A remote open or close changed the drives (the tray follows).
    void drivesChanged();
    // Every drive was closed by a remote client: the workgroup markers go.
    void allDrivesClosed();

private:
    RemoteRoad& m_host;
    const FavouritePlaces& m_favourites;
    ProgramRun& m_run;
    MessageDialogs& m_messages;
    SlotService& m_slots;
    std::function<void(const std::string&)> m_log;
};

} // namespace vmq
