/*
 * Builds the panel that shows the selected drive's file, label, letter and usage, with buttons for
 * its rules and for closing it. The panel is also the DriveRulesHost of its own DriveRules. It
 * answers from the slot service and from the optional hooks in Services, which fall back to a
 * sleep, a detached start or no filter when unset. The close, emergency-close, view and dismiss
 * buttons only emit signals. Rule buttons carry an integer tag stored alongside their caption.
 */
#include "mainwindow/drivetools/DriveToolsPanel.h"

#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/services/SlotService.h"
#include "platform/ProgramLookup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <initializer_list>

using vmq::named;

DriveToolsPanel::DriveToolsPanel(vmq::Desktop& desktop, vmq::MessageDialogs& messages,
    const vmq::ProgramOptions& options, vmq::SlotService& slotService, Services services, QWidget* parent)
    : QFrame(parent)
    , m_desktop(desktop)
    , m_services(std::move(services))
    , m_messages(messages)
    , m_options(options)
    , m_slots(slotService)
    , m_rules(*this, messages)
{
    setObjectName("pnlAdditionalDriveTools");
    // Kept here until the window places them in its status bar.
    statusImage0 = named(new QLabel(this), "statusImage0");
    statusImage2 = named(new QLabel(this), "statusImage2");
    statusImage0->hide();
    statusImage2->hide();
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    buildDriveInfo(grid);
    buildDriveActions(grid);
}

void DriveToolsPanel::Pause(int milliseconds) const
{
    // A supplied pause hook replaces the blocking sleep on the calling thread.
    if (m_services.pause)
        m_services.pause(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// Without a filter hook there is no filter, and the rules then return without acting.
vmq::TVMQFilterEngine* DriveToolsPanel::Filter() { return m_services.filter ? m_services.filter() : nullptr; }

vmq::TSlotInfo& DriveToolsPanel::Slot(int index) { return m_slots.Edit(index); }

void DriveToolsPanel::PaintSlotLabel(int index) { m_slots.Refresh(index); }

// Only the file name of the running executable, without its folder.
QString DriveToolsPanel::OwnProgramName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

void DriveToolsPanel::OpenWithShell(const QString& nativePath)
{
    // A program starts as it is, without arguments or a shell; anything else opens as the desktop would.
    const bool program = QFileInfo(nativePath).isExecutable();
    const QString command = program ? nativePath : QString("xdg-open");
    const QStringList arguments = program ? QStringList() : QStringList { nativePath };
    // The starter hook, when set, takes the place of the detached start.
    if (m_services.programStarter)
        m_services.programStarter(command, arguments);
    else
        (void)vmq::StartProgramDetached(command, arguments);
}

void DriveToolsPanel::buildDriveInfo(QGridLayout* tools)
{
    m_traegerdatei = named(new QLabel(), "Traegerdatei");
    m_traegerdatei->setWordWrap(true);
    m_lblVolName = named(new QLabel(), "lblVolName");
    m_lblDriveletter = named(new QLabel(), "lblDriveletter");
    // The drive's file and label are names: never read as markup.
    for (QLabel* name : { m_traegerdatei, m_lblVolName, m_lblDriveletter })
        name->setTextFormat(Qt::PlainText);
    m_capbar = named(new QProgressBar(), "capbar");
    // Qt fills %v and %m with the bar's value and maximum, here the megabytes used and the total.
    m_capbar->setFormat("%v von %m MB belegt");
    tools->addWidget(new QLabel("Trägerdatei:"), 0, 0);
    tools->addWidget(m_traegerdatei, 0, 1, 1, 3);
    tools->addWidget(new QLabel("Bezeichnung:"), 1, 0);
    tools->addWidget(m_lblVolName, 1, 1);
    tools->addWidget(new QLabel("Laufwerk:"), 1, 2);
    tools->addWidget(m_lblDriveletter, 1, 3);
    tools->addWidget(m_capbar, 2, 0, 1, 4);
}

void DriveToolsPanel::buildDriveActions(QGridLayout* tools)
{
    m_btnProcessAccess = named(new QPushButton("Anwendungszugriff..."), "btnProcessAccess");
    m_btnDetour = named(new QPushButton("Umleiten..."), "btnDetour");
    m_cbDetour = named(new QCheckBox("Umleitung aktiv"), "cbDetour");
    m_cbProcesses = named(new QCheckBox("Anwendungskontrolle aktiv"), "cbProcesses");
    tools->addWidget(m_btnProcessAccess, 3, 0, 1, 2);
    tools->addWidget(m_btnDetour, 3, 2, 1, 2);
    tools->addWidget(m_cbProcesses, 4, 0, 1, 2);
    tools->addWidget(m_cbDetour, 4, 2, 1, 2);
    // The boxes show the drive's rule state; the buttons change it.
    m_cbDetour->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cbDetour->setFocusPolicy(Qt::NoFocus);
    m_cbProcesses->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cbProcesses->setFocusPolicy(Qt::NoFocus);
    m_btnAutostart = named(new QPushButton("Autostart festlegen"), "btnAutostart");
    tools->addWidget(m_btnAutostart, 7, 0, 1, 4);
    connect(m_btnAutostart, &QPushButton::clicked, this, &DriveToolsPanel::btnAutostartClick);
    // The detour button reports whether Ctrl was held at the moment of the click.
    connect(m_btnDetour, &QPushButton::clicked, this,
        [this] { btnDetourClick(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)); });
    connect(m_btnProcessAccess, &QPushButton::clicked, this, &DriveToolsPanel::btnProcessAccessClick);
    // These two get the panel as parent at once; the others are parented when added to the grid.
    m_btnSchlieszen = named(new QPushButton("Schließen", this), "btnSchlieszen");
    m_btnNotaus = named(new QPushButton("Notaus", this), "btnNotaus");
    tools->addWidget(m_btnSchlieszen, 5, 0, 1, 2);
    tools->addWidget(m_btnNotaus, 5, 2, 1, 2);
    m_btnInhaltAnsehen = named(new QPushButton("Inhalt ansehen..."), "btnInhaltAnsehen");
    m_advGlowButton1 = named(new QPushButton("X"), "AdvGlowButton1");
    m_advGlowButton1->setFixedWidth(28);
    tools->addWidget(m_btnInhaltAnsehen, 6, 0, 1, 3);
    tools->addWidget(m_advGlowButton1, 6, 3);
    // These four only re-emit the click as the panel's signals; nothing here acts on them.
    connect(m_btnSchlieszen, &QPushButton::clicked, this, &DriveToolsPanel::closeRequested);
    connect(m_btnNotaus, &QPushButton::clicked, this, &DriveToolsPanel::emergencyCloseRequested);
    connect(m_btnInhaltAnsehen, &QPushButton::clicked, this, &DriveToolsPanel::viewRequested);
    connect(m_advGlowButton1, &QPushButton::clicked, this, &DriveToolsPanel::dismissRequested);
}

void DriveToolsPanel::ShowDrive(const vmq::TSlotInfo& slot)
{
    m_traegerdatei->setText(QString::fromStdString(slot.Path));
    m_lblVolName->setText(QString::fromStdString(slot.VolumeLabel));
    m_lblDriveletter->setText(QString::fromStdString(slot.Letter));
    // Only the first character of the slot's letter selects the disk whose size is read.
    m_diskInfo.SelectDisk(slot.Letter[0]);
    // Sizes become whole megabytes: a 500 MB drive with 120 MB free shows 380 of 500.
    const int totalMB = static_cast<int>(m_diskInfo.DiskSize() / 1048576);
    const int usedMB = static_cast<int>((m_diskInfo.DiskSize() - m_diskInfo.DiskFree()) / 1048576);
    // The maximum is kept at 1 or more and the value is clamped into range, so a zero size still
    // gives a bar from 0 to 1, and a used figure above the total is cut to the total.
    m_capbar->setMaximum(std::max(totalMB, 1));
    m_capbar->setValue(std::clamp(usedMB, 0, std::max(totalMB, 1)));
    // The rule controls are refreshed before the panel is shown.
    RefreshDriveToolsPage();
    show();
}

void DriveToolsPanel::SetFilterToolsVisible(bool visible)
{
    // Only the two rule buttons and the two state boxes change; autostart and the close buttons
    // stay.
    for (QWidget* w : std::initializer_list<QWidget*> { m_btnProcessAccess, m_btnDetour, m_cbDetour, m_cbProcesses })
        w->setVisible(visible);
}

namespace {

void showToolButton(QPushButton* button, int tag, const QString& caption, const QString& note)
{
    // The tag goes in a dynamic property, read back by the Tag methods below.
    button->setProperty("tag", tag);
    button->setText(caption);
    button->setToolTip(note);
}

} // namespace

void DriveToolsPanel::ShowAutostartButton(int tag, const QString& caption, const QString& note)
{
    showToolButton(m_btnAutostart, tag, caption, note);
}

void DriveToolsPanel::ShowDetourButton(int tag, const QString& caption, const QString& note)
{
    showToolButton(m_btnDetour, tag, caption, note);
}

void DriveToolsPanel::ShowProcessAccessButton(int tag, const QString& caption, const QString& note)
{
    showToolButton(m_btnProcessAccess, tag, caption, note);
}

void DriveToolsPanel::ShowRuleStates(bool redirected, bool restricted)
{
    m_cbDetour->setChecked(redirected);
    m_cbProcesses->setChecked(restricted);
}

// A button whose tag was never set reads as 0, since an invalid QVariant converts to 0.
int DriveToolsPanel::AutostartTag() const { return m_btnAutostart->property("tag").toInt(); }
int DriveToolsPanel::DetourTag() const { return m_btnDetour->property("tag").toInt(); }
int DriveToolsPanel::ProcessAccessTag() const { return m_btnProcessAccess->property("tag").toInt(); }
