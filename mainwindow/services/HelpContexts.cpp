/*
 * Maps a main-window page to a help context number, and on the settings and tools pages also the
 * caption of the active tab. A tab the table does not list gets the page's own context, and an
 * unknown page gets 0.
 */
#include "mainwindow/services/HelpContexts.h"

#include <initializer_list>

namespace vmq {

namespace {

struct TabContext {
    const char* caption;
    int context;
};

int byTab(const QString& caption, std::initializer_list<TabContext> table, int other)
{
    for (const TabContext& entry : table) {
        // Captions are compared without case, so "verhalten" on page 1 also gives 3012, while an
        // unknown tab there gives 3000.
        if (caption.compare(QString::fromUtf8(entry.caption), Qt::CaseInsensitive) == 0)
            return entry.context;
    }
    return other;
}

} // namespace

int MainWindowHelpContext(int page, const QString& tab)
{
    switch (page) {
    case 0:
        return 2000;
    case 1:
        return byTab(tab,
            { { "Allgemeines", 3010 }, { "Tastenkürzel", 3011 }, { "Verhalten", 3012 }, { "Arbeitsgruppe", 3013 },
                { "SmartCard/Token", 3014 }, { "Commander", 3015 } },
            3000);
    case 2:
        return byTab(tab,
            { { "Zugang", 4010 }, { "Schlüssel-Sicherung", 4011 }, { "Velmorande Card/Token", 4012 }, { "PKI", 4014 },
                { "Partitionen", 4050 }, { "Wachsende Laufwerke", 4015 } },
            4000);
    case 3:
        return 1000;
    case 4:
        return 5000;
    default:
        return 0;
    }
}

} // namespace vmq
