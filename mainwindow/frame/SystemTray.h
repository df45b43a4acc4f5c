#pragma once

#include "mainwindow/common/TrayMenu.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class ScreenBalloon;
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
    ~SystemTray() override;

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
    bool TrayAvailable() const;
    // Where the tray put the icon; the system's answer unless set. Empty: not placed (yet).
    void SetIconPlace(std::function<QRect()> place) { m_iconPlace = std::move(place); }
    // How many tenths of a second a balloon waits for the icon's place.
    void SetBalloonWait(int steps) { m_balloonWaitSteps = steps; }
    // The icon's place the last balloon pointed at; empty when it went to the screen's corner.
    QRect BalloonPlace() const { return m_balloonPlace; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect IconPlace() const;
    void showPendingBalloon();

    QWidget& m_window;
    std::function<bool()> m_mayShow;
    std::function<bool()> m_trayAvailable;
    QSystemTrayIcon* TrayIcon;
    TrayMenu* m_menu = nullptr;
    int FTrayIconIndex = 0;
    int FBalloonCount = 0;
    std::function<QRect()> m_iconPlace;
    int m_balloonWaitSteps = 30;
    int m_balloonWait = 0;
    QString m_balloonTitle, m_balloonText;
    QRect m_balloonPlace;
    std::unique_ptr<ScreenBalloon> m_screenBalloon;
};
