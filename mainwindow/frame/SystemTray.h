#pragma once

#include "mainwindow/common/TrayMenu.h"

#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vmq {
class SlotTable;

// The tray image for the open drives: 0 none open, 1 one of them read-only, 2 all writable.
int TrayIconIndexFor(const SlotTable& table);
}

// The window's tray icon ("TrayIcon"): its image follows the open drives, the window sleeps into
// it and comes back from it, and its menu offers the window's actions.
class SystemTray : public QObject {
    Q_OBJECT
public:
    // `mayShow` says whether the window may come back now (the application lock asks for its password).
    SystemTray(QWidget& window, std::function<bool()> mayShow);

    QSystemTrayIcon* Icon() const { return TrayIcon; }
    QMenu* Menu() const; // null until the actions are set
    void SetActions(const vmq::TrayActions& actions);

    void UpdateTrayIcon(const vmq::SlotTable& table);
    int TrayIconIndex() const { return FTrayIconIndex; }
    void ShowBalloon(const QString& title, const QString& text);
    void SleepToTray();
    void RestoreMainWindow();
    // Whether the desktop has a tray to put the window into; the system's answer unless set.
    void SetTrayAvailable(std::function<bool()> available) { m_trayAvailable = std::move(available); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TrayAvailable() const;

    QWidget& m_window;
    std::function<bool()> m_mayShow;
    std::function<bool()> m_trayAvailable;
    QSystemTrayIcon* TrayIcon;
    TrayMenu* m_menu = nullptr;
    int FTrayIconIndex = 0;
    int FBalloonCount = 0;
};
