#include "launcher/VagantMainWindow.h"

#include "core/FileManagerTexts.h"
#include "launcher/LauncherMessage.h"
#include "launcher/VagantSession.h"
#include "platform/DriveLetters.h"
#include "platform/LogindSleep.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace vmq::vagant {

namespace {

// A tool window whose border offers neither minimising nor maximising; the close button stays, as
// only with it does Qt hand the window manager a list of the allowed functions. Without a tray the
// task bar is the way back: an ordinary window there, that can be minimised.
Qt::WindowFlags windowFlagsFor(bool trayAvailable)
{
    const Qt::WindowFlags border = Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    return trayAvailable ? Qt::Tool | border : Qt::Window | border | Qt::WindowMinimizeButtonHint;
}

// How long the balloon waits for the tray to place the icon, in steps of 100 ms.
constexpr int BalloonWaitSteps = 30;

} // namespace

Tfmmain::Tfmmain(VagantSession& session, Desktop desktop, QWidget* parent)
    : QWidget(parent), m_session(session), m_desktop(std::move(desktop))
{
    if (!m_desktop.trayAvailable)
        m_desktop.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_desktop.systemBus)
        m_desktop.systemBus = [] { return QDBusConnection::systemBus(); };
    setWindowFlags(windowFlagsFor(m_desktop.trayAvailable()));
    setWindowTitle(LauncherTitle());
    auto* layout = new QVBoxLayout(this);
    // Of fixed size: nothing in it grows, and a window manager offers no maximising then.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const QString version = QApplication::applicationVersion();
    lblShortInfo = new QLabel(
        QStringLiteral("Velmorande Quor Vagant\nVersion %1\nVelmorande\nVerschlüsselte Laufwerke").arg(version), this);
    lblVersion = new QLabel(QStringLiteral("Quor Vagant Version %1").arg(version), this);
    btnLaufwerkeeinbinden = new QPushButton(session.MainButtonCaption(), this);
    btnLaufwerkeeinbinden->setObjectName("btnLaufwerkeeinbinden");
    // Where the open drive is: a letter names no place a Linux desktop shows by itself.
    lblDrive = new QLabel(this);
    lblDrive->setObjectName("lblDrive");
    lblDrive->setTextFormat(Qt::PlainText);
    lblDrive->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDrive->setWordWrap(true);
    lblDrive->hide();
    ToolbarButton972 = new QPushButton(QStringLiteral("Beenden"), this);
    ToolbarButton972->setObjectName("ToolbarButton972");
    btnRuhen = new QPushButton(QStringLiteral("Ruhen"), this);
    btnRuhen->setObjectName("btnRuhen");
    AdvOfficeCheckBox1 = new QCheckBox(this);
    AdvOfficeCheckBox1->setObjectName("AdvOfficeCheckBox1");
    AdvOfficeCheckBox1->setChecked(true);
    auto* checkText = new QLabel(QStringLiteral("Energie sparen und Ruhemodus <b>schließen</b> automatisch Laufwerke"), this);
    checkText->setTextFormat(Qt::RichText);
    AdvOfficeCheckBox1->setToolTip(QStringLiteral("Hierdurch wird verhindert, dass versehentlich \r\n"
                                                  "Schlüsselinformationen ungeschützt auf dem \r\nDatenträger landen."));
    lbl2 = new QLabel(QStringLiteral("<a href=\"#\">Hilfe zu Quor Vagant ...</a>"), this);
    lbl2->setObjectName("lbl2");
    layout->addWidget(lblShortInfo);
    layout->addWidget(lblVersion);
    layout->addWidget(btnLaufwerkeeinbinden);
    layout->addWidget(lblDrive);
    auto* row = new QHBoxLayout();
    row->addWidget(btnRuhen);
    row->addWidget(ToolbarButton972);
    layout->addLayout(row);
    auto* checkRow = new QHBoxLayout();
    checkRow->addWidget(AdvOfficeCheckBox1);
    checkRow->addWidget(checkText, 1);
    layout->addLayout(checkRow);
    layout->addWidget(lbl2);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tfmmain::Timer1Timer);

    tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveHDIcon), this);
    tray->setToolTip(LauncherTitle());
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("&Anzeigen"), this, &Tfmmain::trayShow);
    menu->addAction(QStringLiteral("&Informationen"), this, [this] { m_session.ShowHelpDocument(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Beenden"), this, &Tfmmain::ToolbarButton972Click);
    tray->setContextMenu(menu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (m_trayReacts && reason == QSystemTrayIcon::DoubleClick)
            trayShow();
    });
    // Always shown: a tray that starts later takes the icon then.
    tray->show();

    connect(btnLaufwerkeeinbinden, &QPushButton::clicked, this, &Tfmmain::btnLaufwerkeeinbindenClick);
    connect(ToolbarButton972, &QPushButton::clicked, this, &Tfmmain::ToolbarButton972Click);
    connect(btnRuhen, &QPushButton::clicked, this, &Tfmmain::btnRuhenClick);
    connect(lbl2, &QLabel::linkActivated, this, [this] { m_session.ShowHelpDocument(); });

    // Suspend: logind announces it on the system bus, where there is one; its inhibitor makes the
    // machine wait until the drive is closed. Without logind there are no events.
    m_sleep = new LogindSleep(m_desktop.systemBus(), this);
    connect(m_sleep, &LogindSleep::aboutToSleep, this, [this] { PrepareForSleep(true); });
    (void)m_sleep->Start();
    // The fixed size before the window exists: a window manager decides its buttons when it
    // first sees the window.
    layout->activate();
}

Tfmmain::~Tfmmain() = default;

void Tfmmain::SetMainButtonCaption(const QString& caption)
{
    btnLaufwerkeeinbinden->setText(caption);
    // The caption changes whenever a drive opens or closes.
    const int slot = m_session.FirstUsedSlot();
    lblDrive->setVisible(slot >= 0);
    lblDrive->setText(slot < 0 ? QString()
                               : DriveMountedAtText(QString::fromStdString(
                                   DriveLetters::mountPoint(m_session.Slots()[static_cast<size_t>(slot)].Letter[0]))));
}

void Tfmmain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce || m_session.Ending())
        return;
    m_shownOnce = true;
    // The window opens centred on the screen it appears on.
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (m_session.AutoMount()) {
        // After the window is on screen, as the user would click; auto-mount is cleared only
        // afterwards, as the opening needs to know that it ran by itself (Timer1).
        QTimer::singleShot(0, this, [this] {
            m_session.OpenDrive();
            m_session.ClearAutoMount();
            if (m_session.Ending())
                endProgram();
        });
    }
}

void Tfmmain::btnLaufwerkeeinbindenClick()
{
    m_session.OpenDrive();
    if (m_session.Ending())
        endProgram();
}

void Tfmmain::ToolbarButton972Click() { CloseAndExit(); }

bool Tfmmain::CloseAndExit()
{
    if (!m_session.CloseAndExit())
        return false;
    endProgram();
    return true;
}

void Tfmmain::endProgram()
{
    tray->hide();
    hide();
    QApplication::quit();
}

void Tfmmain::btnRuhenClick() { ToTray(false); }

void Tfmmain::ToTray(bool afterAutoMount)
{
    if (afterAutoMount) {
        Timer1->start();
        return;
    }
    m_trayReacts = true;
    if (!m_desktop.trayAvailable()) {
        // Hidden, the window could not be reached again: it waits in the task bar.
        if ((windowFlags() & Qt::WindowType_Mask) != Qt::Window)
            setWindowFlags(windowFlagsFor(false));
        showMinimized();
        return;
    }
    hide();
    m_balloonWait = 0;
    showBalloon();
}

void Tfmmain::showBalloon()
{
    // Before the tray has placed the icon, the balloon would appear in a corner of the screen.
    if (tray->geometry().isEmpty() && ++m_balloonWait < BalloonWaitSteps) {
        QTimer::singleShot(100, this, &Tfmmain::showBalloon);
        return;
    }
    if (!isVisible())
        tray->showMessage(LauncherTitle(), QStringLiteral("Doppelkick ruft Quor Vagant auf"),
                          QSystemTrayIcon::Information, 10000);
}

void Tfmmain::Timer1Timer()
{
    Timer1->stop();
    ToTray(false);
}

void Tfmmain::trayShow()
{
    m_trayReacts = false;
    showNormal();
    raise();
    activateWindow();
}

void Tfmmain::PrepareForSleep(bool sleeping)
{
    if (sleeping && AdvOfficeCheckBox1->isChecked())
        m_session.CloseOnSuspend();
}

void Tfmmain::closeEvent(QCloseEvent* event)
{
    // The window's close button: the same as "Beenden".
    if (m_session.Ending() || m_session.CloseAndExit()) {
        event->accept();
        endProgram();
    } else {
        event->ignore();
    }
}

} // namespace vmq::vagant
