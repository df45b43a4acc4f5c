#include "launcher/VagantMainWindow.h"

#include "launcher/LauncherMessage.h"
#include "launcher/VagantSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace vmq::vagant {

Tfmmain::Tfmmain(VagantSession& session, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_session(session)
{
    setWindowTitle(LauncherTitle());
    auto* layout = new QVBoxLayout(this);
    const QString version = QApplication::applicationVersion();
    lblShortInfo = new QLabel(
        QStringLiteral("Velmorande Quor Vagant\nVersion %1\nVelmorande\nVerschlüsselte Laufwerke").arg(version), this);
    lblVersion = new QLabel(QStringLiteral("Quor Vagant Version %1").arg(version), this);
    btnLaufwerkeeinbinden = new QPushButton(session.MainButtonCaption(), this);
    btnLaufwerkeeinbinden->setObjectName("btnLaufwerkeeinbinden");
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
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->show();

    connect(btnLaufwerkeeinbinden, &QPushButton::clicked, this, &Tfmmain::btnLaufwerkeeinbindenClick);
    connect(ToolbarButton972, &QPushButton::clicked, this, &Tfmmain::ToolbarButton972Click);
    connect(btnRuhen, &QPushButton::clicked, this, &Tfmmain::btnRuhenClick);
    connect(lbl2, &QLabel::linkActivated, this, [this] { m_session.ShowHelpDocument(); });

    // Suspend: logind announces it on the system bus, where there is one.
    QDBusConnection::systemBus().connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                         SLOT(PrepareForSleep(bool)));
}

Tfmmain::~Tfmmain() = default;

void Tfmmain::SetMainButtonCaption(const QString& caption) { btnLaufwerkeeinbinden->setText(caption); }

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
        m_session.ClearAutoMount();
        // After the window is on screen, as the user would click.
        QTimer::singleShot(0, this, [this] {
            m_session.OpenDrive();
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
    hide();
    tray->showMessage(LauncherTitle(), QStringLiteral("Doppelkick ruft Quor Vagant auf"), QSystemTrayIcon::Information,
                      10000);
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
