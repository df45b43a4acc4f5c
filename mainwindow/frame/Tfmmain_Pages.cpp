// The window's pages, links and drive status bar: the links (LinkOpener), what a page switch does
// to the other areas, and the end of the first-start panel.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/tools/ToolsPage.h"

void Tfmmain::buildLinks()
{
    m_links = new LinkOpener(*m_messages, *m_programOptions, m_slots->Slots(), FServices.fileManagerStarter,
        FServices.urlOpener, this);
    m_desktop = std::make_unique<vmq::Desktop>(*this, *m_links, [this]() -> vmq::Elevation& { return Instance(); });
}

void Tfmmain::wirePages()
{
    connect(m_driveStatus, &DriveStatusBar::folderRequested, this,
        [this](const QString& folder) { m_links->OpenInFileManager(folder); });
    connect(m_nav, &Navigation::pageLeaving, this, [this](Page current, Page next) {
        // Leaving the settings or the tools page keeps what was changed there.
        if (current == Page::Settings || current == Page::Tools)
            SaveSettings();
        if (next == Page::Tools)
            m_tools->ShowFirstSubPage();
        // The drive panel lies over the top of the pages, where the wizard's steps begin: it makes
        // way while the wizard is in front and comes back for the drive still chosen after it.
        if (next == Page::Create && current != Page::Create) {
            m_driveToolsAwayForWizard = m_driveTools->isVisible();
            m_driveTools->hide();
        } else if (current == Page::Create && next != Page::Create && m_driveToolsAwayForWizard) {
            m_driveToolsAwayForWizard = false;
            const int slot = m_slots->SelectedSlot();
            if (slot >= 0 && !m_slots->Slots()[slot].IsFree())
                m_driveTools->ShowDrive(m_slots->Slots()[slot]);
        }
    });
    connect(m_nav, &Navigation::pageShown, this, [this](Page page) {
        if (page == Page::Tools) {
            LayoutToolsTabs();
            m_tools->HighlightCurrentStep();
        }
    });
    connect(m_nav, &Navigation::firstStartFinished, this, [this](bool createDrive, bool updates) {
        m_options->SetAutoUpdateChecked(updates);
        if (!createDrive)
            return;
        m_nav->ShowPage(Page::Create);
        m_wizard->DisableGlueChoices();
    });
}
