// The window's help (per page and tab), the help menu, the about box and the entry in the
// maker's application list.

#include "mainwindow/frame/Tfmmain.h"

#include "core/HelpFile.h"
#include "core/VelmorandeApps.h"
#include "mainwindow/upkeep/HelpContexts.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/upkeep/TfmAbout.h"
#include "mainwindow/tools/ToolsPage.h"
#include "platform/DialogSeam.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

using vmq::named;

void Tfmmain::RegisterInApplicationList()
{
    const vmq::TVelmorandeRegisterer registered; // reads the list, as every program of the maker does
    (void)registered;
    (void)vmq::RegisterVelmorandeApp(QCoreApplication::applicationFilePath(), "VMQuor", "/ua /eq");
}

void Tfmmain::SetupHelpFile()
{
    FHelpFolder = FProgramFolder + "Hilfe";
    vmq::HelpFile::SetFolder(FHelpFolder);
    vmq::HelpFile::SetOpener(FServices.urlOpener);
    vmq::HelpFile::SetFailureHandler([window = QPointer<Tfmmain>(this)](const QString& text) {
        if (window)
            window->ShowErrorMessage(text);
    });
}

int Tfmmain::HelpContext() const
{
    const Page page = CurrentPage();
    QString tab;
    if (page == Page::Settings)
        tab = m_options->CurrentTabCaption();
    else if (page == Page::Tools)
        tab = m_tools->CurrentTabCaption();
    return vmq::MainWindowHelpContext(int(page), tab);
}

void Tfmmain::ShowHelpContext(int context)
{
    vmq::HelpFile::ShowContext(context);
}

void Tfmmain::acHilfeExecute()
{
    ShowHelpContext(HelpContext());
}

void Tfmmain::gHelpClick()
{
    pmHelp->popup(gHelp->mapToGlobal(QPoint(0, gHelp->height())));
}

void Tfmmain::berVelmorandeQuor1Click()
{
    TfmAbout about(this);
    about.SetVersions(vmq::ProgramFileVersion(), uint32_t(FDriverVersion), FFilterVersion);
    about.SetHomepage(FCompany.Homepage);
    vmq::execDialog(about);
}

void Tfmmain::htmlWoIstVagant(const QString& anchor)
{
    if (anchor == "update")
        DoUpdate();
    else if (anchor == "speicherort")
        OpenInFileManager(FLauncherFolder);
    else if (anchor == "tipps")
        ShowHelpContext(vmq::kLauncherTipsHelp);
}
