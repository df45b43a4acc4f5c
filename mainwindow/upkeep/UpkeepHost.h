#pragma once

// What the upkeep area (self-test, update, help, about) needs from below: the program's folders
// and versions, the page and tab the help follows, the window's links, and the end of the
// program after an update's setup started.

#include "mainwindow/services/Page.h"

#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;
class QWidget;

namespace vmq {

struct CompanyInfo;

class UpkeepHost {
public:
    virtual ~UpkeepHost() = default;

    virtual bool FilterLoaded() = 0;
    virtual QString ProgramFolder() = 0; // ends with "/"
    virtual QString DataFolder() = 0;
    virtual QString LauncherFolder() = 0;
    virtual const CompanyInfo& Company() = 0;
    virtual uint32_t DriverVersion() = 0;
    virtual uint32_t FilterVersion() = 0;
    // The AES instructions' speed bar, and the video-library link the self-test highlights.
    virtual QProgressBar* AesNiSpeedBar() = 0;
    virtual QLabel* VideoLibraryLabel() = 0;

    // The help follows the page and, on the settings and tools pages, the active tab.
    virtual Page CurrentPage() = 0;
    virtual QString CurrentTabCaption(Page page) = 0;

    virtual QWidget* DialogParent() = 0;
    virtual void OpenWebLink(const QString& address, bool askForConnection) = 0;
    virtual bool OpenInFileManager(const QString& folder) = 0;
    // The update's setup started: the program ends.
    virtual void EndProgram() = 0;
};

} // namespace vmq
