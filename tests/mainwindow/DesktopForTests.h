#pragma once

// A desktop service over a test's own window: the file manager and the browser are recorded,
// never started, and an elevated restart goes to the test's elevation (none: it is refused).

#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <string>
#include <vector>

namespace vmqtest {

class DesktopForTests : public vmq::Elevation {
public:
    DesktopForTests(QWidget& window, vmq::MessageDialogs& messages, const vmq::SlotTable* slotTable = nullptr)
        : links(messages, options, slotTable ? *slotTable : ownSlots,
            [this](const vmq::FileManagerLauncher::Command& command) {
                started.push_back(command.program.toStdString());
                return true;
            },
            [this](const QUrl& url) {
                opened.push_back(url.toString().toStdString());
                return true;
            })
        , desktop(window, links, [this]() -> vmq::Elevation& { return elevation ? *elevation : *this; })
    {
    }

    // Without an elevation of the test's own: every restart is refused.
    bool OfferElevatedRestart(const QString& action) override
    {
        restarts.push_back(action.toStdString());
        return false;
    }
    bool RestartElevated(const QString& action, bool) override
    {
        restarts.push_back(action.toStdString());
        return false;
    }

    vmq::ProgramOptions options;
    vmq::SlotTable ownSlots;
    std::vector<std::string> started, opened, restarts;
    vmq::Elevation* elevation = nullptr;
    LinkOpener links;
    vmq::Desktop desktop;
};

} // namespace vmqtest
