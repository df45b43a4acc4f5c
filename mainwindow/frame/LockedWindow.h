#pragma once

#include <QObject>

#include <functional>

class QEvent;
class QMainWindow;

// While the application lock is on, nothing of the working window shows: its contents and its
// status bar are hidden. However the window comes back (the task bar, the desktop, a call that
// shows it), the lock password is asked before they show again; a wrong or cancelled entry puts
// the window away again.
class LockedWindow : public QObject {
    Q_OBJECT
public:
    struct Road {
        std::function<bool()> locked;
        std::function<bool()> unlock;  // asks the password; true when the lock was lifted
        std::function<void()> putAway; // into the tray, or the task bar where there is none
    };
    LockedWindow(QMainWindow& window, Road road);

    // Follows the lock: covered while it is on.
    void Cover(bool covered);
    bool Covered() const { return m_covered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ShownToTheUser() const;
    void AskBeforeShowing();

    QMainWindow& m_window;
    Road m_road;
    bool m_covered = false;
    bool m_asking = false;
    bool m_statusBarHidden = false;
};
