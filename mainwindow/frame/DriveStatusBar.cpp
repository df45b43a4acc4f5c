/*
 * Fills a QStatusBar with labels for the software version, the driver and filter versions, the
 * open drive's folder link, a hidden administrator note and a permanent product text, and turns
 * clicks on them into folderRequested and administratorNoteClicked. statusPanel1 is shared:
 * ShowDriverVersion sets it, AddFilterVersion appends to it, and ShowRuleStatus lends it out,
 * saving its text and tooltip until an empty text restores them. FStatusDriveLetter remembers
 * which drive the link shows, so only that drive's ClearDriveStatus empties it.
 */
#include "mainwindow/frame/DriveStatusBar.h"

#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "platform/DriveLetters.h"

#include <QLabel>
#include <QStatusBar>

using vmq::named;

DriveStatusBar::DriveStatusBar(QStatusBar* bar)
    : QObject(bar)
    , m_bar(bar)
{
    statusPanel0 = vmq::htmlLabel(QString(), "statusPanel0");
    statusPanel0->setWordWrap(false);
    statusPanel1 = named(new QLabel(), "statusPanel1");
    statusPanel2 = named(new QLabel(), "statusPanel2");
    bar->addWidget(statusPanel0);
    bar->addWidget(statusPanel1);
    statusDrive = vmq::htmlLabel(QString(), "statusDrive");
    statusDrive->setWordWrap(false);
    bar->addWidget(statusDrive);
    indiAdmin = named(new QLabel("Ohne Administratorrechte"), "indiAdmin");
    indiAdmin->hide();
    bar->addWidget(indiAdmin);
    bar->addPermanentWidget(statusPanel2);

    // The version panel also carries a redirection's link to its rule file.
    statusPanel1->setTextFormat(Qt::RichText);
    statusPanel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(statusPanel1, &QLabel::linkActivated, this,
        [this](const QString& link) { emit folderRequested(vmq::DriveRuleFiles::NativeForm(link)); });
    connect(statusDrive, &QLabel::linkActivated, this, &DriveStatusBar::statusDriveAnchorClick);
    // Returning false lets the label still receive the release.
    new vmq::EventHook(indiAdmin, [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease)
            emit administratorNoteClicked();
        return false;
    });
}

void DriveStatusBar::ShowSoftwareVersion(const QString& version)
{
    statusPanel0->setText(QString("<b>Version</b> Software: %1").arg(version));
    statusPanel2->setText("Velmorande Quor - verschlüsselte Laufwerke");
}

void DriveStatusBar::ShowDriverVersion(int32_t driverVersion)
{
    // The version is shown as at least three upper-case hex digits: 42 becomes "02A".
    statusPanel1->setText(
        "Verschlüsselung: " + QString("%1").arg(static_cast<uint32_t>(driverVersion), 3, 16, QChar('0')).toUpper());
}

void DriveStatusBar::AddFilterVersion(uint32_t filterVersion)
{
    // Appends on each call, so it belongs after ShowDriverVersion and once per text.
    statusPanel1->setText(statusPanel1->text() + " - " + "Filter: " + QString::number(filterVersion));
}

void DriveStatusBar::ShowAdministratorNote(bool shown)
{
    indiAdmin->setVisible(shown);
}

void DriveStatusBar::AddStateImages(QLabel* first, QLabel* beforeLast)
{
    m_bar->insertWidget(0, first);
    // statusPanel2 is taken out and re-added so it stays rightmost, after beforeLast; removeWidget
    // hides it, hence the show.
    m_bar->removeWidget(statusPanel2);
    m_bar->addPermanentWidget(beforeLast);
    m_bar->addPermanentWidget(statusPanel2);
    statusPanel2->show();
}

void DriveStatusBar::ShowDriveStatus(const std::string& letter)
{
    const std::string mountPoint = letter.empty() ? std::string() : vmq::DriveLetters::mountPoint(letter[0]);
    // An empty letter or one without a mount point leaves the previous status shown.
    if (mountPoint.empty())
        return;
    const QString folder = QString::fromStdString(mountPoint).toHtmlEscaped();
    FStatusDriveLetter = letter;
    statusDrive->setText(QString("Laufwerk %1: <a href=\"%2\">%2</a>").arg(QString::fromStdString(letter), folder));
}

void DriveStatusBar::ClearDriveStatus(const std::string& letter)
{
    if (letter != FStatusDriveLetter)
        return;
    FStatusDriveLetter.clear();
    statusDrive->clear();
}

void DriveStatusBar::statusDriveAnchorClick(const QString& anchor)
{
    emit folderRequested(anchor);
}

void DriveStatusBar::ShowRuleStatus(const QString& text, const QString& hint)
{
    QLabel* panel = statusPanel1;
    if (!text.isEmpty()) {
        // Only the first of several rule texts saves the panel, so later ones cannot overwrite the
        // saved version text.
        if (!m_borrowed) {
            m_textBefore = panel->text();
            m_hintBefore = panel->toolTip();
            m_borrowed = true;
        }
        panel->setText(text);
        panel->setToolTip(hint);
    } else if (m_borrowed) {
        panel->setText(m_textBefore);
        panel->setToolTip(m_hintBefore);
        m_borrowed = false;
    }
}
