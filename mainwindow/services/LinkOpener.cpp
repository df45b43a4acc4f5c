/*
 * Shows folders and drive letters in the file manager and addresses in the browser. Each call
 * builds a new FileManagerLauncher from the current options, so a changed alternative file manager
 * takes effect at once. Errors reach the user through MessageDialogs. The starter and the URL
 * opener can be replaced, so the calls can run without starting real programs.
 */
#include "mainwindow/services/LinkOpener.h"

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/WatchedStart.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

LinkOpener::LinkOpener(vmq::MessageDialogs& messages, const vmq::ProgramOptions& options, const vmq::SlotTable& slotTable,
    vmq::FileManagerLauncher::Starter fileManagerStarter, std::function<bool(const QUrl&)> urlOpener, QObject* parent)
    : QObject(parent)
    , m_messages(messages)
    , m_options(options)
    , m_slots(slotTable)
    , m_fileManagerStarter(std::move(fileManagerStarter))
    , m_urlOpener(std::move(urlOpener))
{
}

vmq::FileManagerLauncher LinkOpener::launcher() const
{
    vmq::FileManagerLauncher launcher(m_options.AltExplorer, m_options.AltParams);
    // An empty starter leaves the launcher's own.
    if (m_fileManagerStarter)
        launcher.SetStarter(m_fileManagerStarter);
    return launcher;
}

bool LinkOpener::OpenInFileManager(const QString& folder)
{
    auto launcher = this->launcher();
    const QString text = vmq::FileManagerLauncher::FolderNotShownText(folder);
    // If the failure handler runs after the LinkOpener is gone, the QPointer is null and no
    // message is shown.
    launcher.WhenFailed([opener = QPointer<LinkOpener>(this), text] {
        if (opener)
            opener->m_messages.ShowErrorMessage(text);
    });
    if (launcher.OpenFolder(folder))
        return true;
    // A folder that is there but could not be shown: the user learns where it is.
    if (QFileInfo(folder).isDir())
        m_messages.ShowErrorMessage(text);
    return false;
}

bool LinkOpener::OpenSlotInFileManager(int slot)
{
    if (slot < 0 || slot >= vmq::SlotTable::Count)
        return true;
    const std::string letter = m_slots[slot].Letter;
    if (letter.empty())
        return true;
    auto launcher = this->launcher();
    // The text names the mount point now: the drive may be closed by the time the program ends.
    launcher.WhenFailed([opener = QPointer<LinkOpener>(this), text = vmq::FileManagerLauncher::NotStartedText(letter[0])] {
        if (opener)
            opener->m_messages.ShowErrorMessage(text);
    });
    // Only the first character of the letter is used.
    return launcher.OpenLetter(letter[0]);
}

void LinkOpener::OpenWebLink(const QString& address, bool askForConnection)
{
    if (askForConnection)
        m_messages.InformWithDontShowAgain("Stellen Sie bitte sicher, dass eine Verbindung zum Internet besteht. Betätigen "
                                       "Sie anschließend die OK Schaltfläche!",
            2);
    const QUrl url(address);
    // Without an opener, xdg-open is started with the fully encoded address. A false result from
    // either path shows the error.
    const bool opened = m_urlOpener ? m_urlOpener(url)
                                    : vmq::StartWatched(QStringLiteral("xdg-open"), { url.toString(QUrl::FullyEncoded) }, {});
    if (!opened)
        m_messages.ShowErrorMessage("Die Webseite von Velmorande kann nicht erreicht werden.<br>Bitte prüfen Sie Ihre "
                                "Internetverbindung.");
}
