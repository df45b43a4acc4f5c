// Page switching of the main window.

#include "mainwindow/Tfmmain.h"

#include <QFrame>
#include <QStackedWidget>

void Tfmmain::ShowPage(int page)
{
    // Pages: 0 create, 1 settings, 2 tools, 3 and 4 home. Leaving the settings or the tools
    // page keeps what was changed there.
    FPreviousPage = FCurrentPage;
    if (FCurrentPage == 1 || FCurrentPage == 2)
        SaveSettings();
    QWidget* front = pnlEinstieg;
    if (page == 0)
        front = pnlErstellen;
    else if (page == 1)
        front = pnlEinstellungen;
    else if (page == 2)
        front = pnlVerwalten;
    pnlPages->setCurrentWidget(front);
    if (page == 2)
        LayoutToolsTabs();
    FCurrentPage = page;
    pnlGlobalNav->setVisible(page != 0);
}
