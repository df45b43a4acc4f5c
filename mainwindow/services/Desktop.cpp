/*
 * Forwards the file-manager and web-link calls to LinkOpener, and the restart calls to the
 * Elevation that the stored function returns.
 */
#include "mainwindow/services/Desktop.h"

#include "mainwindow/services/LinkOpener.h"

namespace vmq {

Desktop::Desktop(QWidget& dialogParent, LinkOpener& links, std::function<Elevation&()> elevation)
    : m_dialogParent(dialogParent)
    , m_links(links)
    , m_elevation(std::move(elevation))
{
}

bool Desktop::OpenInFileManager(const QString& folder) { return m_links.OpenInFileManager(folder); }

bool Desktop::OpenSlotInFileManager(int slot) { return m_links.OpenSlotInFileManager(slot); }

void Desktop::OpenWebLink(const QString& address, bool askForConnection)
{
    m_links.OpenWebLink(address, askForConnection);
}

// The function is called on each use, so the Elevation is fetched only when a restart is asked
// for, never at construction.
bool Desktop::OfferElevatedRestart(const QString& action) { return m_elevation().OfferElevatedRestart(action); }

bool Desktop::RestartElevated(const QString& action, bool alreadyElevated)
{
    return m_elevation().RestartElevated(action, alreadyElevated);
}

} // namespace vmq
