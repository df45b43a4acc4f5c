#include "mainwindow/frame/SystemTray.h"

#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/slots/DriveStateImages.h"
#include "mainwindow/slots/SlotTable.h"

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

void SystemTray::ShowBalloon(const QString& title, const QString& text)
{
    TrayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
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
