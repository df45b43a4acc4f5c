#include "mainwindow/frame/SystemTray.h"

#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/frame/ScreenBalloon.h"
#include "mainwindow/services/DriveStateImages.h"
#include "mainwindow/services/SlotTable.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSystemTrayIcon>
#include <QEvent>
#include <QTimer>
#include <QWidget>

int vmq::TrayIconIndexFor(const SlotTable& table)
{
    return table.OpenCount() == 0 ? 0 : (table.AnyReadOnly() ? 1 : 2);
}

SystemTray::SystemTray(QWidget& window, std::function<bool()> mayShow)
    : QObject(&window)
    , m_window(window)
    , m_mayShow(std::move(mayShow))
    // The icon is the window's child: the menu's double click asks it whether the window is visible.
    , TrayIcon(vmq::named(new QSystemTrayIcon(&window), "TrayIcon"))
{
    TrayIcon->setIcon(vmq::DriveStateImages::TrayImage(0));
    TrayIcon->setToolTip("Velmorande Quor");
    // The icon is there from the start, also for a hidden start: it is the way back to the window.
    TrayIcon->show();
    // Minimising puts the window into the tray where there is one; the hide waits for the state
    // change to finish.
    m_window.installEventFilter(this);
}

SystemTray::~SystemTray() = default;

bool SystemTray::TrayAvailable() const
{
    return m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemTray::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::WindowStateChange && m_window.isMinimized()
        && vmq::SleepPlaceFor(TrayAvailable()) == vmq::SleepPlace::Tray)
        QTimer::singleShot(0, &m_window, [window = &m_window] {
            if (window->isMinimized())
                window->hide();
        });
    return QObject::eventFilter(watched, event);
}

QMenu* SystemTray::Menu() const
{
    return TrayIcon->contextMenu();
}

void SystemTray::SetActions(const vmq::TrayActions& actions)
{
    m_menu = new TrayMenu(TrayIcon, actions, this);
    connect(m_menu, &TrayMenu::hideRequested, this, &SystemTray::SleepToTray);
    connect(m_menu, &TrayMenu::showRequested, this, &SystemTray::RestoreMainWindow);
}

void SystemTray::UpdateTrayIcon(const vmq::SlotTable& table)
{
    FTrayIconIndex = vmq::TrayIconIndexFor(table);
    TrayIcon->setIcon(vmq::DriveStateImages::TrayImage(FTrayIconIndex));
}

namespace {

// A desktop with a status-notifier tray shows Qt's balloons as its own notifications, placed by
// the desktop; only an icon embedded in an X tray needs its place for the balloon.
bool DesktopPlacesNotes()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered("org.kde.StatusNotifierWatcher");
}

} // namespace

QRect SystemTray::IconPlace() const
{
    return m_iconPlace ? m_iconPlace() : TrayIcon->geometry();
}

void SystemTray::ShowBalloon(const QString& title, const QString& text)
{
    m_balloonTitle = title;
    m_balloonText = text;
    m_balloonWait = 0;
    showPendingBalloon();
}

void SystemTray::showPendingBalloon()
{
    // Before the tray has placed the icon, Qt would put the balloon in the screen's top left corner.
    const QRect place = IconPlace();
    if (place.isEmpty() && DesktopPlacesNotes()) {
        m_balloonPlace = place;
        TrayIcon->showMessage(m_balloonTitle, m_balloonText, QSystemTrayIcon::Information, 10000);
        return;
    }
    if (place.isEmpty() && ++m_balloonWait < m_balloonWaitSteps) {
        QTimer::singleShot(100, this, &SystemTray::showPendingBalloon);
        return;
    }
    m_balloonPlace = place;
    if (!place.isEmpty()) {
        if (m_screenBalloon)
            m_screenBalloon->hide();
        TrayIcon->showMessage(m_balloonTitle, m_balloonText, QSystemTrayIcon::Information, 10000);
        return;
    }
    // No place after the wait: the note goes where a user looks for the tray.
    if (!m_screenBalloon)
        m_screenBalloon = std::make_unique<ScreenBalloon>();
    m_screenBalloon->ShowNote(m_balloonTitle, m_balloonText, 10000);
}

void SystemTray::SleepToTray()
{
    // Without a tray the hidden window could not be reached again.
    if (vmq::SleepPlaceFor(TrayAvailable()) == vmq::SleepPlace::Minimised) {
        m_window.showMinimized();
        return;
    }
    TrayIcon->show();
    if (FBalloonCount < 5) {
        ++FBalloonCount;
        ShowBalloon("Velmorande Quor", "Sie können die Funktionen jetzt über dieses Symbol erreichen");
    }
    m_window.hide();
}

void SystemTray::RestoreMainWindow()
{
    if (m_mayShow && !m_mayShow())
        return;
    // The short wait lets the hot key or tray click that asked for the window finish first.
    QTimer::singleShot(200, &m_window, [window = &m_window] {
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
}
