/*
 * Implements the main-window operations that the remote servers call, returning texts the test
 * sets and recording each call. Close and open requests are appended to closes and opens, get
 * closeText or openText back, and always succeed. File searches resolve only drive E, to
 * driveRoot. Log lines are the only data guarded by the mutex, and logLines returns a copy taken
 * under that lock.
 */
#pragma once

// The main-window operations behind the servers, recorded: drive E is "open" at a folder of the
// test, the lists and results are set by the test.

#include "mainwindow/remote/DriveFiles.h"
#include "mainwindow/remote/RemoteOperations.h"

#include <mutex>
#include <string>
#include <vector>

namespace vmqtest {

class RecordingOperations : public vmq::RemoteOperations {
public:
    // One recorded open request, with its password kept as plain text.
    struct Open {
        std::string path, password, letter;
        bool readOnly;
    };

    std::string ListFavouritesText() override { return favourites; }
    std::string ListOpenDrivesText() override { return openDrives; }
    bool RemoteCloseDrive(const std::string& letter, bool forced, std::string& text) override
    {
        // A forced close is recorded with a trailing "!", for example "E!".
        closes.push_back(letter + (forced ? "!" : ""));
        text = closeText;
        return true;
    }
    bool RemoteOpenDrive(const std::string& path, const vmq::SecureString& password, bool readOnly,
        const std::string& letter, std::string& text) override
    {
        opens.push_back({ path, std::string(password.view()), letter, readOnly });
        text = openText;
        return true;
    }
    std::vector<std::string> FindFiles(const std::string& letter, const std::string& folder, const std::string& masks,
        bool recursive) override
    {
        // The first letter is upper-cased so "e" finds drive E; an empty letter becomes 0, which
        // has no root.
        const char l = letter.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
        return vmq::FindFilesOnDrive(OpenDriveRoot(l), l, folder, masks, recursive);
    }
    // Every letter but E returns an empty root.
    std::string OpenDriveRoot(char letter) override { return letter == 'E' ? driveRoot : std::string(); }
    void LogToMemo(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        log.push_back(text);
    }
    std::vector<std::string> logLines()
    {
        std::lock_guard lock(mutex);
        return log;
    }

    std::string favourites = "Privat^^^/home/anna/Privat.vmq";
    std::string openDrives = "empty";
    std::string closeText = "Alle Laufwerke erfolgreich geschlossen";
    std::string openText = "Laufwerk erfolgreich geladen";
    std::string driveRoot;
    std::vector<std::string> closes;
    std::vector<Open> opens;
    std::mutex mutex;
    std::vector<std::string> log;
};

} // namespace vmqtest
