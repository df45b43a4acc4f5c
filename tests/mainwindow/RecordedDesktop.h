#pragma once

// The desktop service of an area test: real, but the file manager, the browser and the restart
// with rights only record what they were asked for. A folder is shown only when it is there,
// as the real file manager's road decides.

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace vmqtest {

class RecordedDesktop {
public:
    // The slots name a drive's letter for OpenSlotInFileManager.
    explicit RecordedDesktop(vmq::MessageDialogs& messages, const vmq::SlotTable* slotTable = nullptr)
        : links(messages, options, slotTable ? *slotTable : m_noSlots,
            [this](const vmq::FileManagerLauncher::Command& command) {
                folders << command.arguments.value(0);
                return true;
            },
            [this](const QUrl& url) {
                webLinks << url.toString();
                return webLinkOpens;
            })
        , desktop(parent, links, [this]() -> vmq::Elevation& { return elevation; })
    {
    }

    struct RecordingElevation : vmq::Elevation {
        bool OfferElevatedRestart(const QString& action) override
        {
            offered << action;
            if (alsoInto)
                *alsoInto << "elevate: " + action;
            return offerStarts;
        }
        bool RestartElevated(const QString& action, bool alreadyElevated) override
        {
            restarted << action + (alreadyElevated ? " elevated" : "");
            if (alsoInto)
                *alsoInto << "restart: " + action;
            return true;
        }
        QStringList offered, restarted;
        bool offerStarts = false; // whether an offered restart is taken and starts
        QStringList* alsoInto = nullptr; // a test's own list that keeps the restarts in order with its other calls
    };

    QWidget parent;
    vmq::ProgramOptions options;
    QStringList folders; // shown in the file manager
    QStringList webLinks;
    bool webLinkOpens = true;
    RecordingElevation elevation;

private:
    vmq::SlotTable m_noSlots;

public:
    LinkOpener links;
    vmq::Desktop desktop;
};

} // namespace vmqtest
