// The window as the host of the upkeep area (UpkeepArea: the self-test, the update, help and
// about), and where its controls go.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/services/LinkOpener.h"

#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/upkeep/UpkeepHost.h"
#include "mainwindow/create/CreateWizard.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

// Gives the upkeep area the window's folders, company data, driver and filter versions, a few
// widgets and the current page, and ends the program when it asks.
class Tfmmain::Hosts::Upkeep : public vmq::UpkeepHost {
public:
    explicit Upkeep(Tfmmain& window) : w(window) { }

    bool FilterLoaded() override { return w.FFilterLoaded; }
    QString ProgramFolder() override { return w.FProgramFolder; }
    QString DataFolder() override { return w.FDataFolder; }
    QString LauncherFolder() override { return w.FLauncherFolder; }
    const vmq::CompanyInfo& Company() override { return w.FCompany; }
    // The stored driver version is converted to uint32_t for the upkeep area.
    uint32_t DriverVersion() override { return uint32_t(w.FDriverVersion); }
    uint32_t FilterVersion() override { return w.FFilterVersion; }
    QProgressBar* AesNiSpeedBar() override { return w.m_options->AesNiSpeedBar(); }
    QLabel* VideoLibraryLabel() override { return w.m_nav->VideoLibraryLabel(); }
    Page CurrentPage() override { return w.m_nav->CurrentPage(); }
    QString CurrentTabCaption(Page page) override
    {
        // Only the settings and tools pages have tabs; any other page gives an empty caption.
        if (page == Page::Settings)
            return w.m_options->CurrentTabCaption();
        if (page == Page::Tools)
            return w.m_tools->CurrentTabCaption();
        return QString();
    }
    QWidget* DialogParent() override { return &w; }
    void OpenWebLink(const QString& address, bool askForConnection) override { w.m_links->OpenWebLink(address, askForConnection); }
    bool OpenInFileManager(const QString& folder) override { return w.m_links->OpenInFileManager(folder); }
    void EndProgram() override
    {
        // The flag is set before ending, which among other things pauses volume events; an
        // injected programEnd takes the place of closing the window.
        w.FSessionEnding = true;
        if (w.FServices.programEnd)
            w.FServices.programEnd();
        else
            w.close();
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildUpkeep()
{
    m_hosts->upkeep = std::make_unique<Hosts::Upkeep>(*this);
    vmq::UpkeepArea::Services services;
    // Only these three injected services are handed to the upkeep area.
    services.selfTestPause = FServices.selfTestPause;
    services.setupStarter = FServices.setupStarter;
    services.urlOpener = FServices.urlOpener;
    m_upkeep = std::make_unique<vmq::UpkeepArea>(*m_engine, *m_hosts->upkeep, *m_messages, std::move(services), this);
    // The self-test panel and the update button go on the start page and the help button into the
    // navigation; the help action is added to the window so its shortcut acts anywhere in it.
    m_nav->AddToStartPage(m_upkeep->SelfTest());
    m_nav->AddToStartPage(m_upkeep->UpdateButton());
    m_nav->AddNavigationButton(m_upkeep->HelpButton());
    addAction(m_upkeep->HelpAction());
    connect(m_nav, &Navigation::newVersionAnchorClicked, m_upkeep.get(), &vmq::UpkeepArea::htmlWoIstVagant);
    // The wizard's note is connected only when a label of that name is found; both links lead to
    // the same handler.
    if (auto* note = m_wizard->findChild<QLabel*>("stWoIstvagant"))
        connect(note, &QLabel::linkActivated, m_upkeep.get(), &vmq::UpkeepArea::htmlWoIstVagant);
}
