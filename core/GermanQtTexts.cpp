/*
 * Loads Qt's German base translation from Qt's translations folder and installs it for the
 * application.
 */
#include "core/GermanQtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vmq {

bool InstallGermanQtTexts(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // On a failed load, the translator is deleted at once instead of staying with the application
    // as its child.
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace vmq
