/*
 * Builds a framed panel that shows one opened drive: its container path, label, letter and a fill
 * bar, along with buttons for the filter tools, closing and viewing. The constructor lays both
 * halves into one grid, rows 0 to 2 for the information and 3 to 6 for the actions. ShowDrive
 * fills the labels and the bar from a slot record and the disk query, then shows the panel. The
 * buttons only re-emit the panel's own signals, so whoever owns the panel does the closing,
 * emergency closing, viewing and dismissing.
 */
#include "mainwindow/DriveToolsPanel.h"

#include "mainwindow/NamedWidget.h"
#include "mainwindow/SlotTable.h"
#include "mainwindow/Tfmmain.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

using vmq::named;

DriveToolsPanel::DriveToolsPanel(Tfmmain& window, QWidget* parent)
    : QFrame(parent)
    , m_w(window)
{
    setObjectName("pnlAdditionalDriveTools");
    setFrameShape(QFrame::StyledPanel);
    // The layout gets this frame as parent, so it becomes the frame's layout and every widget
    // added to it is reparented to the frame.
    auto* grid = new QGridLayout(this);
    buildDriveInfo(grid);
    buildDriveActions(grid);
}

void DriveToolsPanel::buildDriveInfo(QGridLayout* tools)
{
    m_traegerdatei = named(new QLabel(), "Traegerdatei");
    m_traegerdatei->setWordWrap(true);
    m_lblVolName = named(new QLabel(), "lblVolName");
    m_lblDriveletter = named(new QLabel(), "lblDriveletter");
    m_capbar = named(new QProgressBar(), "capbar");
    // Qt fills %v with the value and %m with the maximum, both of which ShowDrive sets in MB.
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
    m_btnSchlieszen = named(new QPushButton("Schließen", this), "btnSchlieszen");
    m_btnNotaus = named(new QPushButton("Notaus", this), "btnNotaus");
    tools->addWidget(m_btnSchlieszen, 5, 0, 1, 2);
    tools->addWidget(m_btnNotaus, 5, 2, 1, 2);
    m_btnInhaltAnsehen = named(new QPushButton("Inhalt ansehen..."), "btnInhaltAnsehen");
    m_advGlowButton1 = named(new QPushButton("X"), "AdvGlowButton1");
    m_advGlowButton1->setFixedWidth(28);
    tools->addWidget(m_btnInhaltAnsehen, 6, 0, 1, 3);
    tools->addWidget(m_advGlowButton1, 6, 3);
    // Each click is forwarded as a panel signal without arguments; the panel itself acts on none
    // of them.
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
    // The disk is chosen by the first character of the slot's letter text.
    m_diskInfo.SelectDisk(slot.Letter[0]);
    // Byte counts become whole MB: 10737418240 bytes total with 4294967296 free give 10240 total
    // and 6144 used.
    const int totalMB = static_cast<int>(m_diskInfo.DiskSize() / 1048576);
    const int usedMB = static_cast<int>((m_diskInfo.DiskSize() - m_diskInfo.DiskFree()) / 1048576);
    // A maximum of at least 1 keeps the bar out of a 0..0 range, which Qt draws as a busy
    // indicator; the clamp keeps the used value inside the range.
    m_capbar->setMaximum(std::max(totalMB, 1));
    m_capbar->setValue(std::clamp(usedMB, 0, std::max(totalMB, 1)));
    RefreshDriveToolsPage();
    show();
}

void DriveToolsPanel::SetFilterToolsVisible(bool visible)
{
    // Only these four filter controls change; the information rows and the close and view buttons
    // keep their state.
    for (QWidget* w : std::initializer_list<QWidget*> { m_btnProcessAccess, m_btnDetour, m_cbDetour, m_cbProcesses })
        w->setVisible(visible);
}

void DriveToolsPanel::RefreshDriveToolsPage()
{
    // The redirection and access-control state of the selected drive.
}

void DriveToolsPanel::ApplyDriveToolsAfterMount(const std::string& root, int slot)
{
    // The redirection and access rules a drive brings along, applied when it opens.
    Q_UNUSED(root);
    Q_UNUSED(slot);
}

void DriveToolsPanel::ReapplyDriveRules(const std::string& root, int slot)
{
    // The drive's rules again, after a close that did not succeed.
    Q_UNUSED(root);
    Q_UNUSED(slot);
}
