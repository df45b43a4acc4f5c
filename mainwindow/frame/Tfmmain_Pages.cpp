// The window's drive status bar, whose anchor opens the drive in the file manager, and the
// end of the first-start panel.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/frame/DriveStatusBar.h"

void Tfmmain::wirePages()
{
    connect(m_driveStatus, &DriveStatusBar::folderRequested, this, [this](const QString& folder) { OpenInFileManager(folder); });
    connect(m_nav, &Navigation::firstStartFinished, this, &Tfmmain::FirstStartFinished);
}

void Tfmmain::ShowDriveStatus(const std::string& letter) { m_driveStatus->ShowDriveStatus(letter); }
void Tfmmain::ClearDriveStatus(const std::string& letter) { m_driveStatus->ClearDriveStatus(letter); }

void Tfmmain::FirstStartFinished(bool createDrive, bool updates)
{
    m_options->SetAutoUpdateChecked(updates);
    if (!createDrive)
        return;
    ShowPage(Page::Create);
    m_wizard->DisableGlueChoices();
}
