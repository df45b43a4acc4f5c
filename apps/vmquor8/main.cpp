// VMQuor8: the main program.

#include "core/GermanQtTexts.h"
#include "platform/ProcessProtection.h"
#include "mainwindow/frame/TerminationSignals.h"
#include "mainwindow/frame/Tfmmain.h"
#include "platform/SystemRoot.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>

int main(int argc, char** argv)
{
    // Keys live in this process: no core dump may carry them to disk.
    if (!vmq::DisableCoreDumps())
        std::fprintf(stderr, "VMQuor8: core dumps could not be turned off\n");
    // Root has no session runtime folder without a login; Qt would complain at every start (and
    // only complains where the folder cannot be made).
    (void)vmq::SystemRoot::provideRootRuntimeFolder();
    QApplication app(argc, argv);
    (void)vmq::InstallGermanQtTexts(app); // without them Qt's own few texts stay English
    QApplication::setApplicationName("VMQuor8");
    QApplication::setApplicationVersion(VMQ_VERSION);
    QApplication::setQuitOnLastWindowClosed(true);

    Tfmmain fmmain;
    // A start that failed has shown its message; the window never appears. A start whose line went
    // to the running instance, or whose action was all, ends well.
    if (!fmmain.FormCreate())
        return fmmain.StartState().FinishedEarly ? 0 : 1;
    // A kill ends the run like the end of a session: nothing asked, everything saved.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &fmmain,
        [&fmmain] {
            fmmain.HandleQueryEndSession();
            QCoreApplication::quit(); // a window hidden in the tray closes without ending the loop
        });
    // The desktop's session manager ends the session: the same path, before the window goes.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &fmmain, [&fmmain](QSessionManager&) {
        fmmain.HandleQueryEndSession();
    });
    if (!fmmain.StartState().Hidden)
        fmmain.show();
    return app.exec();
}
