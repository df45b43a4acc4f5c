// The status bar alone: the drive link follows the drive just opened, a redirection borrows the
// version panel and gives it back, and the administrator note reports its click.

#include "mainwindow/frame/DriveStatusBar.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStatusBar>

namespace {

QLabel* panel(QStatusBar& bar, const char* name)
{
    return bar.findChild<QLabel*>(QString::fromLatin1(name));
}

class DriveStatusBarTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    QStatusBar bar;
    DriveStatusBar status { &bar };
};

} // namespace

TEST_F(DriveStatusBarTest, TheDriveLinkShowsTheOpenedDriveUntilItsOwnCloseClearsIt)
{
    // A folder name with HTML in it stays a plain name in the link.
    const std::string folder = root.sub("Daten & <b>Mehr</b>");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    ASSERT_TRUE(vmq::DriveLetters::assign('E', folder));
    const QString mountPoint = QString::fromStdString(vmq::DriveLetters::mountPoint('E'));
    QLabel* drive = panel(bar, "statusDrive");
    ASSERT_TRUE(drive);

    status.ShowDriveStatus("E");
    EXPECT_EQ(drive->text(),
        QString("Laufwerk E: <a href=\"%1\">%1</a>").arg(mountPoint.toHtmlEscaped()));
    QSignalSpy folders(&status, &DriveStatusBar::folderRequested);
    emit drive->linkActivated(mountPoint);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0][0].toString(), mountPoint);

    // A letter without a mount point (or none at all) leaves the shown drive.
    status.ShowDriveStatus("Q");
    status.ShowDriveStatus("");
    EXPECT_TRUE(drive->text().startsWith("Laufwerk E: "));
    status.ClearDriveStatus("F");
    EXPECT_FALSE(drive->text().isEmpty());
    status.ClearDriveStatus("E");
    EXPECT_TRUE(drive->text().isEmpty());
}

TEST_F(DriveStatusBarTest, ARedirectionBorrowsTheVersionPanelAndGivesItBack)
{
    QLabel* version = panel(bar, "statusPanel1");
    ASSERT_TRUE(version);
    status.ShowDriverVersion(0x815);
    status.AddFilterVersion(3);
    EXPECT_EQ(version->text(), "Verschlüsselung: 815 - Filter: 3");

    status.ShowRuleStatus("Umleitung aktiv", "Hinweis 1");
    status.ShowRuleStatus("Umleitung geändert", "Hinweis 2"); // still gives back the version, not the first note
    EXPECT_EQ(version->text(), "Umleitung geändert");
    EXPECT_EQ(version->toolTip(), "Hinweis 2");
    status.ShowRuleStatus(QString(), QString());
    EXPECT_EQ(version->text(), "Verschlüsselung: 815 - Filter: 3");
    EXPECT_TRUE(version->toolTip().isEmpty());
    // Given back once: a second empty note changes nothing.
    status.ShowDriverVersion(0x816);
    status.ShowRuleStatus(QString(), QString());
    EXPECT_EQ(version->text(), "Verschlüsselung: 816");
}

TEST_F(DriveStatusBarTest, TheAdministratorNoteShowsOnRequestAndReportsItsClick)
{
    QLabel* note = panel(bar, "indiAdmin");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isHidden());
    status.ShowAdministratorNote(true);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "Ohne Administratorrechte");

    QSignalSpy clicks(&status, &DriveStatusBar::administratorNoteClicked);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(note, &press);
    EXPECT_EQ(clicks.size(), 0);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(note, &release);
    EXPECT_EQ(clicks.size(), 1);
}
