#pragma once

#include <QDBusConnection>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace vmq {
class LogindSleep;
class VagantSession;
}

namespace vmq::vagant {

// The launcher's window: one main button, "Beenden", "Ruhen", the suspend check box, the help
// link and the tray icon. Everything it does is the session's.
class Tfmmain : public QWidget {
    Q_OBJECT
public:
    // What the window asks of the desktop; tests give their own.
    struct Desktop {
        std::function<bool()> trayAvailable;        // default: a tray host runs
        std::function<QDBusConnection()> systemBus; // default: the system bus, where logind speaks
    };

    explicit Tfmmain(VagantSession& session, Desktop desktop = {}, QWidget* parent = nullptr);
    ~Tfmmain() override;

    void btnLaufwerkeeinbindenClick();
    void ToolbarButton972Click();
    void btnRuhenClick();
    void trayShow();
    void Timer1Timer();
    // Closes all and ends; false when a drive could not be closed.
    bool CloseAndExit();

    void SetMainButtonCaption(const QString& caption);

public Q_SLOTS:
    // The system goes to sleep: closes the drive when the check box is set.
    void PrepareForSleep(bool sleeping);

public:
    void ToTray(bool afterAutoMount);

    QPushButton* btnLaufwerkeeinbinden = nullptr;
    QPushButton* ToolbarButton972 = nullptr;
    QPushButton* btnRuhen = nullptr;
    QCheckBox* AdvOfficeCheckBox1 = nullptr;
    QLabel* lbl2 = nullptr;
    QLabel* lblDrive = nullptr; // where the open drive is mounted
    QLabel* lblShortInfo = nullptr;
    QLabel* lblVersion = nullptr;
    QSystemTrayIcon* tray = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void endProgram();
    void showBalloon();

    VagantSession& m_session;
    Desktop m_desktop;
    bool m_shownOnce = false;
    bool m_trayReacts = false;
    int m_balloonWait = 0;
    LogindSleep* m_sleep = nullptr;
};

} // namespace vmq::vagant
