#pragma once

#include "mainwindow/common/FileManagerLauncher.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QUrl;

namespace vmq {
class MessageDialogs;
class SlotTable;
struct ProgramOptions;
}

// Shows a folder or an open drive in the file manager and a web page in the browser, and tells
// the user where to look himself when nothing could show it.
class LinkOpener : public QObject {
    Q_OBJECT
public:
    // Empty starter or opener: the real file manager and the desktop's browser.
    // The options name the alternative file manager; the slots give an open drive's letter.
    LinkOpener(vmq::MessageDialogs& messages, const vmq::ProgramOptions& options, const vmq::SlotTable& slotTable,
        vmq::FileManagerLauncher::Starter fileManagerStarter,
        std::function<bool(const QUrl&)> urlOpener, QObject* parent = nullptr);

    // False when the folder is not there or could not be shown.
    bool OpenInFileManager(const QString& folder);
    // True for a slot out of range or without a letter: there is nothing to show.
    bool OpenSlotInFileManager(int slot);
    void OpenWebLink(const QString& address, bool askForConnection);

private:
    vmq::FileManagerLauncher launcher() const;

    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    const vmq::SlotTable& m_slots;
    vmq::FileManagerLauncher::Starter m_fileManagerStarter;
    std::function<bool(const QUrl&)> m_urlOpener;
};
