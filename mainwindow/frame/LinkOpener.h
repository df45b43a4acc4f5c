#pragma once

#include "mainwindow/common/FileManagerLauncher.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QUrl;

namespace vmq {
class MessageDialogs;
struct ProgramOptions;
}

// What showing folders and web pages needs from the window.
class LinkOpenerHost {
public:
    virtual ~LinkOpenerHost() = default;
    virtual std::string SlotLetter(int slot) = 0; // as the slot table holds it
};

// Shows a folder or an open drive in the file manager and a web page in the browser, and tells
// the user where to look himself when nothing could show it.
class LinkOpener : public QObject {
    Q_OBJECT
public:
    // Empty starter or opener: the real file manager and the desktop's browser.
    LinkOpener(LinkOpenerHost& host, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
        vmq::FileManagerLauncher::Starter fileManagerStarter,
        std::function<bool(const QUrl&)> urlOpener, QObject* parent = nullptr);

    // False when the folder is not there or could not be shown.
    bool OpenInFileManager(const QString& folder);
    // True for a slot out of range or without a letter: there is nothing to show.
    bool OpenSlotInFileManager(int slot);
    void OpenWebLink(const QString& address, bool askForConnection);

private:
    vmq::FileManagerLauncher launcher() const;

    LinkOpenerHost& m_host;
    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    vmq::FileManagerLauncher::Starter m_fileManagerStarter;
    std::function<bool(const QUrl&)> m_urlOpener;
};
