// The window's drive status bar, whose anchor opens the drive in the file manager, and the
// end of the first-start panel.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "platform/DriveLetters.h"

#include <QLabel>

void Tfmmain::wirePages()
{
    connect(statusDrive, &QLabel::linkActivated, this, &Tfmmain::statusDriveAnchorClick);
    connect(m_nav, &Navigation::firstStartFinished, this, &Tfmmain::FirstStartFinished);
}

void Tfmmain::statusDriveAnchorClick(const QString& anchor)
{
    OpenInFileManager(anchor);
}

void Tfmmain::ShowDriveStatus(const std::string& letter)
{
    const std::string mountPoint = letter.empty() ? std::string() : vmq::DriveLetters::mountPoint(letter[0]);
    if (mountPoint.empty())
        return;
    const QString folder = QString::fromStdString(mountPoint).toHtmlEscaped();
    FStatusDriveLetter = letter;
    statusDrive->setText(QString("Laufwerk %1: <a href=\"%2\">%2</a>").arg(QString::fromStdString(letter), folder));
}

void Tfmmain::ClearDriveStatus(const std::string& letter)
{
    if (letter != FStatusDriveLetter)
        return;
    FStatusDriveLetter.clear();
    statusDrive->clear();
}

void Tfmmain::FirstStartFinished(bool createDrive, bool updates)
{
    m_options->SetAutoUpdateChecked(updates);
    if (!createDrive)
        return;
    ShowPage(Page::Create);
    m_wizard->DisableGlueChoices();
}
