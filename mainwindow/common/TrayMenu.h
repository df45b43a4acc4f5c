#pragma once

#include <QList>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

namespace vmq {

// What a double click on the tray icon does: a visible window goes to the tray, a hidden one comes back.
enum class TrayDoubleClick { HideWindow, ShowWindow };
TrayDoubleClick TrayDoubleClickAction(bool windowVisible);

// Where "Ruhen" puts the window: into the tray, or, with no tray to come back from, the task bar.
enum class SleepPlace { Tray, Minimised };
SleepPlace SleepPlaceFor(bool trayAvailable);

// The window's actions the tray menu offers.
struct TrayActions {
    QAction* show = nullptr;
    QList<QAction*> pages;
    QAction* sleep = nullptr;
    QAction* closeAll = nullptr;
    QAction* quit = nullptr;
};

} // namespace vmq

// The tray icon's menu and clicks: the window's own actions, and the double click that hides or shows it.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    // The actions stay the window's; the menu only offers them.
    TrayMenu(QSystemTrayIcon* icon, const vmq::TrayActions& actions, QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu* Menu() const { return m_menu.get(); }
    // The reaction to the icon's activation; the icon's signal lands here.
    void Activated(QSystemTrayIcon::ActivationReason reason, bool windowVisible);

signals:
    void hideRequested();
    void showRequested();

private:
    std::unique_ptr<QMenu> m_menu; // a tray menu has no parent widget
};
