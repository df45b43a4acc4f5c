#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace vmq {
class VagantSession;
}

namespace vmq::vagant {

// The launcher's window: one main button, "Beenden", "Ruhen", the suspend check box, the help
// link and the tray icon. Everything it does is the session's.
class Tfmmain : public QWidget {
    Q_OBJECT
public:
    explicit Tfmmain(VagantSession& session, QWidget* parent = nullptr);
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
    QLabel* lblShortInfo = nullptr;
    QLabel* lblVersion = nullptr;
    QSystemTrayIcon* tray = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void endProgram();

    VagantSession& m_session;
    bool m_shownOnce = false;
    bool m_trayReacts = false;
};

} // namespace vmq::vagant
