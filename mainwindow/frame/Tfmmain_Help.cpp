// The window's entry in the maker's application list.

#include "mainwindow/frame/TfmmainHosts.h"

#include "core/VelmorandeApps.h"

#include <QCoreApplication>

void Tfmmain::RegisterInApplicationList()
{
    const vmq::TVelmorandeRegisterer registered; // reads the list, as every program of the maker does
    (void)registered;
    (void)vmq::RegisterAppInCenter(QCoreApplication::applicationFilePath(), "VMQuor", "/ua /eq");
}
