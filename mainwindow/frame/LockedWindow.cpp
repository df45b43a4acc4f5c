/*
 * Hides the main window's contents and status bar while the lock is on, and asks for the password
 * whenever the window becomes visible again. The window's events queue AskBeforeShowing, which
 * uncovers the window on success and puts it away on failure.
 */
#include "mainwindow/frame/LockedWindow.h"

#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

LockedWindow::LockedWindow(QMainWindow& window, Road road)
    : QObject(&window)
    , m_window(window)
    , m_road(std::move(road))
{
    m_window.installEventFilter(this);
}

void LockedWindow::Cover(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    QWidget* contents = m_window.centralWidget();
    QStatusBar* bar = m_window.statusBar();
    if (covered) {
        // The bar's own hidden state is kept, so uncovering does not show a bar that was already
        // hidden.
        m_statusBarHidden = bar->isHidden();
        if (contents)
            contents->hide();
        bar->hide();
        return;
    }
    if (contents)
        contents->show();
    if (!m_statusBarHidden)
        bar->show();
}

bool LockedWindow::ShownToTheUser() const { return m_window.isVisible() && !m_window.isMinimized(); }

bool LockedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && m_covered && !m_asking
        && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show
            || event->type() == QEvent::WindowActivate))
        // After the change is through: the window is then where the user sees it, or not.
        QTimer::singleShot(0, this, &LockedWindow::AskBeforeShowing);
    return QObject::eventFilter(watched, event);
}

void LockedWindow::AskBeforeShowing()
{
    if (m_asking || !m_covered || !ShownToTheUser())
        return;
    // The lock may have been lifted elsewhere in the meantime; in that case the window simply
    // uncovers.
    if (!m_road.locked()) {
        Cover(false);
        return;
    }
    // Stops the password dialog's own show and activation events from queuing a second ask while
    // this one runs.
    m_asking = true;
    const bool unlocked = m_road.unlock();
    m_asking = false;
    if (unlocked)
        Cover(false);
    else
        m_road.putAway();
}
