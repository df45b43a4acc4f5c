/*
 * Builds the tray icon's context menu from the window's own actions and turns a double click on
 * the icon into a hide or show request. The decisions are plain free functions, so they can be
 * used without a tray. The constructor's lambda finds the window through the icon's parent and
 * passes its visibility to Activated.
 */
#include "mainwindow/common/TrayMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace vmq {

TrayDoubleClick TrayDoubleClickAction(bool windowVisible)
{
    return windowVisible ? TrayDoubleClick::HideWindow : TrayDoubleClick::ShowWindow;
}

SleepPlace SleepPlaceFor(bool trayAvailable)
{
    return trayAvailable ? SleepPlace::Tray : SleepPlace::Minimised;
}

} // namespace vmq

TrayMenu::TrayMenu(QSystemTrayIcon* icon, const vmq::TrayActions& actions, QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName("pmTray");
    m_menu->addAction(actions.show);
    m_menu->setDefaultAction(actions.show);
    m_menu->addSeparator();
    m_menu->addActions(actions.pages);
    // Filled by the favourites bar whenever the favourites change.
    QMenu* favourites = m_menu->addMenu("Favoriten");
    favourites->setObjectName("pmTrayFavourites");
    m_menu->addSeparator();
    m_menu->addAction(actions.closeAll);
    m_menu->addAction(actions.sleep);
    m_menu->addSeparator();
    m_menu->addAction(actions.quit);
    icon->setContextMenu(m_menu.get());
    connect(icon, &QSystemTrayIcon::activated, this, [this, icon](QSystemTrayIcon::ActivationReason reason) {
        const QWidget* window = qobject_cast<QWidget*>(icon->parent());
        // A minimised window counts as not visible, so a double click brings it back rather than
        // hiding it; an icon without a widget parent also counts as hidden.
        Activated(reason, window && window->isVisible() && !window->isMinimized());
    });
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::Activated(QSystemTrayIcon::ActivationReason reason, bool windowVisible)
{
    // Other activations, such as a single click, emit nothing here.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (vmq::TrayDoubleClickAction(windowVisible) == vmq::TrayDoubleClick::HideWindow)
        emit hideRequested();
    else
        emit showRequested();
}
