#pragma once

#include "core/TextHelpers.h"
#include "core/VMQEngine.h"
#include "core/VMQFilterEngine.h"
#include "mainwindow/common/FileManagerLauncher.h"
#include "platform/GlobalHotKeys.h"
#include "platform/InputActivity.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QUrl;

namespace vmq {
class OpenCloseEngine;
class PartitionSource;
class SessionIdleTime;
}

// What the window takes from its surroundings; tests replace the engine, the filter, the pauses
// and what would start programs.
struct TfmmainServices {
    std::function<std::unique_ptr<vmq::TVMQEngine>(const std::string& libraryName)> createEngine;
    std::function<std::unique_ptr<vmq::TVMQFilterEngine>(const std::string& libraryName)> createFilter;
    std::function<void(int milliseconds)> pause; // the waits between driver checks
    QString programFolder; // empty: the folder of the running program
    std::shared_ptr<vmq::OpenCloseEngine> openCloseEngine; // empty: over the loaded engine
    std::function<void(int milliseconds)> closePause; // the wait before a close is tried again
    vmq::FileManagerLauncher::Starter fileManagerStarter; // empty: start the file manager
    std::function<bool(const QString& program, const QStringList& arguments)> programStarter; // empty: start detached
    std::function<bool(const QUrl&)> urlOpener; // empty: the desktop's browser
    std::function<bool()> isAdministrator; // empty: whether the program runs as root
    QString machineIdFile; // empty: /etc/machine-id, which makes the user's identity
    std::string cardLibraryFolder; // empty: the card libraries beside the program
    vmq::StringList arguments; // empty: the process's own arguments; else the program first, then its arguments
    std::function<void(int milliseconds)> companionPause; // empty: the companion gets its 500 ms to let a drive go
    std::function<void(int milliseconds)> selfTestPause; // empty: the self-test's animation waits really
    std::function<bool(const QString& program)> setupStarter; // empty: start the downloaded setup
    std::function<void()> programEnd; // empty: close the window (after an update's setup started)
    std::function<std::unique_ptr<vmq::GlobalHotKeys>()> createHotKeys; // empty: the session's (X11) hot keys
    std::function<int64_t()> tickClock; // empty: the monotonic clock of the idle close, in ms
    std::function<QDBusConnection()> systemBus; // empty: the system bus, where logind lives
    std::function<std::unique_ptr<vmq::InputActivity>()> createInputActivity; // empty: the session's (X11) input
    std::function<std::unique_ptr<vmq::SessionIdleTime>()> createIdleTime; // empty: X11, else the desktop's idle monitor
    std::function<std::shared_ptr<vmq::PartitionSource>()> partitionSource; // empty: the selector asks the engine

    static TfmmainServices Real();
};
